"""End-to-end cases of the file system around the tool: folders that cannot be
listed, paths longer than the system's limit, trees deeper than the reader
follows, names outside the Windows code page, odd "-dr" targets (links,
FIFOs, sockets, folders, devices) and odd entries where "-rd" makes folders."""

import os
import socket

from e2elib import (FAILED, S, case, extract_lines, list_held, list_rez, pack_lines, printf,
                    progress, session)
from rezlib import Dir, File, folder_setup, listing, nested, pack, root

CANNOT_LIST = "Error when trying to list a directory:\n  %s\n\n"
TOO_DEEP = ("Directories are nested too deeply to be read back, canceling loading of the "
            "directory:\n  %s\n\n")
NOT_IN_CODE_PAGE = ("A name cannot be held in the system's code page, canceling loading of the "
                    "directory:\n  %s\n\n")
CANNOT_OPEN = "Error when trying to open REZ file for writing:\n  %s\n\n"

HELD = root(File("k", "txt", b"kept"))
HELD_REZ = pack(HELD)  # also stores the places the listing shows
A = root(File("a", "txt", b"a"))
A_REZ = pack(A)


def make_tree(folder_fd, tree):
    """Makes tree's files and folders below an open folder, one name at a
    time, so that no call sees the whole path (it may be longer than the
    system allows)."""
    for f in tree.files:
        fd = os.open(f.shown_name(), os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=folder_fd)
        os.write(fd, f.data)
        os.close(fd)
    for sub in tree.dirs:
        os.mkdir(sub.name, dir_fd=folder_fd)
        sub_fd = os.open(sub.name, os.O_RDONLY, dir_fd=folder_fd)
        make_tree(sub_fd, sub)
        os.close(sub_fd)


def deep_path(levels):
    return "src" + S + ("d" + S) * levels


# --- Folders that cannot be listed: the import fails, the tree held stays.

def set_mode(mode, *folders):
    def setup(work):
        for folder in folders:
            os.chmod(work / folder, mode)
    return setup


def lock(*folders):
    return set_mode(0, *folders)


CASES = [
    case("-dr of a folder holding one that cannot be listed fails, writes nothing, keeps the held tree",
         ["-lr", "k.rez", "-dr", "src/", "out.rez", "-l"],
         session(list_rez("k.rez", listing(HELD)),
                 pack_lines("src/", "out.rez", printf(CANNOT_LIST % "src/locked/")),
                 list_held(listing(HELD))),
         setup={"k.rez": HELD_REZ, "src/a.txt": b"a", "src/locked/b.txt": b"b"},
         setup_fn=lock("src/locked"), unprivileged=True,
         trees={".": {"k.rez": HELD_REZ, "src/a.txt": b"a", "src/locked/b.txt": b"b"}}),

    case("-dr of a top folder that cannot be listed says so, not that it is empty",
         ["-dr", "src/", "out.rez"],
         session(pack_lines("src/", "out.rez", printf(CANNOT_LIST % "src/"))),
         setup={"src/a.txt": b"a"}, setup_fn=lock("src"), unprivileged=True,
         absent=["out.rez"]),
]

# --- Folders that may be written and passed through but not listed (a drop
# box): -rd still replaces the files in them.

BOX = root(File("a", "txt", b"alpha"), Dir("sub", File("c", "bin", b"\x00\x01")))
BOX_REZ = pack(BOX)


def drop_box(*folders):
    return set_mode(0o300, *folders)


CASES += [
    case("-rd into folders that may be written but not listed replaces the files there",
         ["-rd", "a.rez", "out" + S],
         session(extract_lines("a.rez", "out" + S, save_output=progress())),
         setup={"a.rez": BOX_REZ, "out/a.txt": b"old a", "out/sub/c.bin": b"old c"},
         setup_fn=drop_box("out/sub", "out"), unprivileged=True,
         files={"out/a.txt": b"alpha", "out/sub/c.bin": b"\x00\x01"}),
]

# --- Long paths.

# 17 levels of 250-byte names: the path to the file is past Linux's 4,096.
LONG = root(Dir("a" * 250))
_inner = LONG.dirs[0]
for _letter in "bcdefghijklmnopq":
    _inner.dirs.append(Dir(_letter * 250))
    _inner = _inner.dirs[0]
_inner.files.append(File("deep", "txt", b"at the bottom"))
LONG_REZ = pack(LONG)


def long_source(work):
    os.mkdir(work / "src")
    fd = os.open(work / "src", os.O_RDONLY)
    make_tree(fd, LONG)
    os.close(fd)


# 3 levels of 130 characters: past the 260 of the Windows ANSI calls.
WIDE = root(Dir("a" * 130, Dir("b" * 130, Dir("c" * 130, File("deep", "txt", b"at the bottom")))))
WIDE_REZ = pack(WIDE)

CASES += [
    # The second pack reads what the extraction wrote: equal archives show
    # that nothing was lost on either way.
    case("-dr and -rd keep a tree whose paths are longer than the system's limit",
         ["-dr", "src/", "a.rez", "-rd", "a.rez", "out/", "-dr", "out/", "b.rez"],
         session(pack_lines("src/", "a.rez", save_output=progress()),
                 extract_lines("a.rez", "out/", save_output=progress()),
                 pack_lines("out/", "b.rez", save_output=progress())),
         setup_fn=long_source,
         files={"a.rez": LONG_REZ, "b.rez": LONG_REZ}),

    case("-dr and -rd keep a tree deeper than 260 characters",
         ["-dr", "src" + S, "a.rez", "-rd", "a.rez", "out" + S],
         session(pack_lines("src" + S, "a.rez", save_output=progress()),
                 extract_lines("a.rez", "out" + S, save_output=progress())),
         setup=folder_setup(WIDE, "src/"),
         files={"a.rez": WIDE_REZ}, same_tree=[("out", "src")]),
]

# --- Depth: the reader follows 256 levels below the root.

# Files at the deepest level read back, and an empty folder below it.
DEEPEST = nested(256, File("a", "txt", b"at level 256"), Dir("empty"))
DEEPEST_REZ = pack(DEEPEST)

CASES += [
    case("-dr packs 256 levels and an empty folder below, and -rd gives them back whole",
         ["-dr", "src" + S, "a.rez", "-rd", "a.rez", "out" + S],
         session(pack_lines("src" + S, "a.rez", save_output=progress()),
                 extract_lines("a.rez", "out" + S, save_output=progress())),
         setup=folder_setup(DEEPEST, "src/"),
         files={"a.rez": DEEPEST_REZ}, same_tree=[("out", "src")]),

    case("-dr refuses a folder below the 256th level that holds anything",
         ["-lr", "k.rez", "-dr", "src" + S, "out.rez", "-l"],
         session(list_rez("k.rez", listing(HELD)),
                 pack_lines("src" + S, "out.rez", printf(TOO_DEEP % deep_path(257))),
                 list_held(listing(HELD))),
         setup=dict(folder_setup(nested(257, File("a", "txt", b"too deep")), "src/"),
                    **{"k.rez": HELD_REZ}),
         absent=["out.rez"]),

    case("-dr refuses a folder below the 256th level that holds a folder",
         ["-dr", "src" + S, "out.rez"],
         session(pack_lines("src" + S, "out.rez", printf(TOO_DEEP % deep_path(257)))),
         setup=folder_setup(nested(258), "src/"),
         absent=["out.rez"]),
]

# --- Windows: names through the ANSI code page. The cases expect one that
# holds "e" with an acute accent and no CJK characters (Wine's for the C and
# English locales, Windows' Western ones).

CAFE = root(File(b"caf\xe9", "txt", b"coffee"))
CAFE_REZ = pack(CAFE)

CASES += [
    case("-dr stores a name in the code page's bytes, -rd gives the name back",
         ["-dr", "src" + S, "a.rez", "-rd", "a.rez", "out" + S],
         session(pack_lines("src" + S, "a.rez", save_output=progress()),
                 extract_lines("a.rez", "out" + S, save_output=progress())),
         setup=folder_setup(CAFE, "src/"),
         files={"a.rez": CAFE_REZ}, same_tree=[("out", "src")], windows_only=True),

    case("-dr fails on a name the code page cannot hold",
         ["-dr", "src" + S, "out.rez"],
         session(pack_lines("src" + S, "out.rez", printf(NOT_IN_CODE_PAGE % ("src" + S + "?.txt")))),
         setup={"src/a.txt": b"a", "src/\u65e5.txt": b"sun"}, windows_only=True,
         absent=["out.rez"]),
]

# --- Odd -dr targets.


def links_to_target(work):
    # link.rez -> hop/next.rez -> ../real/target.rez: a relative link starts
    # from the folder that holds it.
    os.symlink("hop/next.rez", work / "link.rez")
    os.symlink("../real/target.rez", work / "hop" / "next.rez")


def odd_targets(work):
    os.mkfifo(work / "pipe.rez")
    server = socket.socket(socket.AF_UNIX)
    server.bind(str(work / "sock.rez"))
    server.close()
    os.symlink("nowhere.rez", work / "dangling.rez")
    os.symlink("loop2.rez", work / "loop1.rez")
    os.symlink("loop1.rez", work / "loop2.rez")


ODD_TARGETS = ["pipe.rez", "sock.rez", "dir.rez", "dangling.rez", "loop1.rez"]

CASES += [
    case("-dr through links writes the file they lead to, the temporary file beside it; the links stay",
         ["-dr", "src/", "link.rez"],
         session(pack_lines("src/", "link.rez", save_output=progress())),
         setup={"src/a.txt": b"a", "hop/": None, "real/target.rez": b"earlier"},
         setup_fn=links_to_target,
         trees={".": {"src/a.txt": b"a", "real/target.rez": A_REZ,
                      "link.rez": ("link", "hop/next.rez"),
                      "hop/next.rez": ("link", "../real/target.rez")}}),

    case("-dr refuses a FIFO, a socket, a folder, a dangling and a looping link as its target",
         [word for target in ODD_TARGETS for word in ("-dr", "src/", target)],
         session(*(pack_lines("src/", target, save_output=printf(CANNOT_OPEN % target), ok=False)
                   for target in ODD_TARGETS)),
         setup={"src/a.txt": b"a", "dir.rez/": None}, setup_fn=odd_targets, timeout=20,
         trees={".": {"src/a.txt": b"a", "dir.rez/": None, "pipe.rez": ("special",),
                      "sock.rez": ("special",), "dangling.rez": ("link", "nowhere.rez"),
                      "loop1.rez": ("link", "loop2.rez"), "loop2.rez": ("link", "loop1.rez")}}),

    case("-dr refuses the devices NUL and CON as its target",
         ["-dr", "src" + S, "NUL", "-dr", "src" + S, "CON"],
         session(pack_lines("src" + S, "NUL", save_output=printf(CANNOT_OPEN % "NUL"), ok=False),
                 pack_lines("src" + S, "CON", save_output=printf(CANNOT_OPEN % "CON"), ok=False)),
         setup={"src/a.txt": b"a"}, windows_only=True,
         trees={".": {"src/a.txt": b"a"}}),

    case("-dr refuses an empty target before it writes anything",
         ["-dr", "src" + S, ""],
         session(pack_lines("src" + S, "", save_output=printf(CANNOT_OPEN % ""), ok=False)),
         setup={"src/a.txt": b"a"},
         trees={".": {"src/a.txt": b"a"}}),
]

# --- Odd entries where -rd makes folders.

MEMBERS = root(Dir("file", File("f", "txt", b"1")), Dir("gone", File("g", "txt", b"2")),
               Dir("keep", File("new", "txt", b"3")), Dir("pipe", File("p", "txt", b"4")),
               Dir("sub", File("s", "txt", b"5")))
MEMBERS_REZ = pack(MEMBERS)
MEMBERS_OUT = {"out/file": b"a file", "out/gone/g.txt": b"2", "out/keep/new.txt": b"3",
               "out/keep/old.txt": b"kept", "out/pipe/p.txt": b"4", "out/sub/s.txt": b"5"}
# A regular file where a folder goes stays: what goes below it is not written.
def file_in_the_way(target):
    return printf("Problems when writing file: 0 0 1\n  %sfile%sf.txt\n\n" % (target, S))


def odd_folders(work):
    os.symlink("../elsewhere", work / "out" / "sub")  # would put s.txt outside the target
    os.symlink("nowhere", work / "out" / "gone")
    os.mkfifo(work / "out" / "pipe")


CASES += [
    case("-rd makes real folders where links and a FIFO stand, keeps a file, writes nothing outside",
         ["-rd", "x.rez", "out/"],
         session(extract_lines("x.rez", "out/", save_output=progress(file_in_the_way("out/"), 50), ok=False)),
         setup={"x.rez": MEMBERS_REZ, "elsewhere/": None, "out/file": b"a file",
                "out/keep/old.txt": b"kept"},
         setup_fn=odd_folders, timeout=20,
         trees={".": dict({"x.rez": MEMBERS_REZ, "elsewhere/": None}, **MEMBERS_OUT)}),

    case("-rd never replaces a file by a folder and keeps an existing folder's files",
         ["-rd", "x.rez", "out" + S],
         session(extract_lines("x.rez", "out" + S, save_output=progress(file_in_the_way("out" + S), 50), ok=False)),
         setup={"x.rez": pack(root(Dir("file", File("f", "txt", b"1")), Dir("keep", File("new", "txt", b"3")))),
                "out/file": b"a file", "out/keep/old.txt": b"kept"},
         trees={"out": {"file": b"a file", "keep/new.txt": b"3", "keep/old.txt": b"kept"}}),
]

# Links where a file and a folder go: replaced, not written through.
LINKED = root(File("f", "txt", b"new"), Dir("sub", File("s", "txt", b"5")))
LINKED_REZ = pack(LINKED)


def planted_links(work):
    os.symlink("../elsewhere", work / "out" / "sub")
    os.symlink("../planted.txt", work / "out" / "f.txt")


CASES.append(case(
    "-rd replaces links to a folder and to a file where members go, never writing through them",
    ["-rd", "x.rez", "out" + S],
    session(extract_lines("x.rez", "out" + S, save_output=progress())),
    setup={"x.rez": LINKED_REZ, "elsewhere/": None, "planted.txt": b"planted", "out/": None},
    setup_fn=planted_links,
    trees={".": {"x.rez": LINKED_REZ, "elsewhere/": None, "planted.txt": b"planted",
                 "out/f.txt": b"new", "out/sub/s.txt": b"5"}}))
