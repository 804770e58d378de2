"""End-to-end cases of packing folders and extracting archives: "-dr" and
"-rd" with their messages, prefix paths, sessions of several commands, what a
packed folder may hold (FIFOs, links), names from an archive that must not
leave the target or that Windows takes for devices, and the round trip of a
random tree."""

import os
import random

from e2elib import (NO_TREE, S, case, extract_lines, list_held, list_rez,
                    pack_lines, printf, progress, session)
from rezlib import Dir, File, folder_setup, listing, pack, root

EMPTY_OR_MISSING = "Either a specified directory is empty, or it doesn't exist:\n  %s\n\n"
CANNOT_READ_REZ = "Error when trying to read REZ file:\n  %s\n\n"
LOOP = "Skipping a directory that leads back to a directory above it:\n  %s\n\n"
LINK_IN_COPY = ("A directory packed again through a link holds another link to a directory, "
                "canceling loading of the directory:\n  %s\n\n")
UNSAFE_FILE = "Skipping a file whose name is not safe to write:\n  %s\n\n"
UNSAFE_DIR = "Skipping a directory whose name is not safe to write:\n  %s\n\n"
NOT_INTO_ITSELF = "The REZ file being written is not packed into itself:\n  %s\n\n"


# The folder of the import example: a.txt, b.txt and sub holding c.bin.
EXAMPLE = root(File("a", "txt", b"alpha"), File("b", "txt", b""),
               Dir("sub", File("c", "bin", b"\x00\x01\xff\r\n")))
EXAMPLE_REZ = pack(EXAMPLE)
EXAMPLE_LISTING = listing(EXAMPLE)

# An archive with a file and a folder at its root, for the prefix cases.
SMALL = root(File("A", "TXT", b"abc"), Dir("SUB", File("in", "dat", b"in")))
SMALL_REZ = pack(SMALL)

# Folders whose names begin alike: the walk goes from b/d to bcd.
PREFIXED = root(Dir("b", File("x", "", b"x"), Dir("d", File("f", "", b"in b/d"))),
                Dir("bcd", File("f", "", b"in bcd, longer")))

CASES = [
    case("-dr packs the example folder, -l lists the offsets written",
         ["-dr", "src" + S, "out.rez", "-l"],
         session(pack_lines("src" + S, "out.rez", save_output=progress()),
                 list_held(EXAMPLE_LISTING)),
         setup=folder_setup(EXAMPLE, "src/"),
         files={"out.rez": EXAMPLE_REZ}),

    case("-dr of an empty folder fails and writes nothing",
         ["-dr", "empty" + S, "out.rez", "-l"],
         session(pack_lines("empty" + S, "out.rez", printf(EMPTY_OR_MISSING % ("empty" + S))),
                 NO_TREE),
         setup={"empty/": None},
         absent=["out.rez"]),

    case("-dr of a missing folder after -lr keeps the listed tree",
         ["-lr", "a.rez", "-dr", "missing" + S, "out.rez", "-l"],
         session(list_rez("a.rez", EXAMPLE_LISTING),
                 pack_lines("missing" + S, "out.rez", printf(EMPTY_OR_MISSING % ("missing" + S))),
                 list_held(EXAMPLE_LISTING)),
         setup={"a.rez": EXAMPLE_REZ},
         absent=["out.rez"]),

    case("-dr into a folder that does not exist writes nothing, -l lists the folder's tree",
         ["-dr", "src" + S, "nowhere" + S + "out.rez", "-l"],
         session(pack_lines("src" + S, "nowhere" + S + "out.rez",
                            save_output=printf("Error when trying to open REZ file for writing:\n"
                                               "  nowhere%sout.rez\n\n" % S), ok=False),
                 list_held('Directory: "ROOT" Offset: 0 Length: 0\n'
                           '  File: "a.txt" Offset: 0 Length: 1\n')),
         setup={"src/a.txt": b"a"},
         absent=["nowhere"]),

    # An earlier run's package in the folder packed is the file being
    # written: passed over, and replaced.
    case("-dr passes over its own package inside the folder it packs",
         ["-dr", "game" + S, "game" + S + "out.rez"],
         session(pack_lines("game" + S, "game" + S + "out.rez",
                            printf(NOT_INTO_ITSELF % ("game" + S + "out.rez")), save_output=progress())),
         setup={"game/a.txt": b"a", "game/out.rez": EXAMPLE_REZ, "game/sub/c.bin": b"c"},
         files={"game/out.rez": pack(root(File("a", "txt", b"a"), Dir("sub", File("c", "bin", b"c"))))}),

    # The folder is not empty, it only holds nothing to pack.
    case("-dr of a folder holding only its own package writes an empty package",
         ["-dr", "game" + S, "game" + S + "out.rez"],
         session(pack_lines("game" + S, "game" + S + "out.rez",
                            printf(NOT_INTO_ITSELF % ("game" + S + "out.rez")), save_output=progress(0))),
         setup={"game/out.rez": EXAMPLE_REZ},
         files={"game/out.rez": pack(root())}),

    case("-dr packs folders whose names begin alike, each with its own files",
         ["-dr", "src" + S, "out.rez"],
         session(pack_lines("src" + S, "out.rez", save_output=progress())),
         setup=folder_setup(PREFIXED, "src/"), files={"out.rez": pack(PREFIXED)}),

    # The folder paths without their separator: cases_paths.py.

    case("-rd extracts into a folder, -l lists the tree after",
         ["-rd", "a.rez", "out" + S, "-l"],
         session(extract_lines("a.rez", "out" + S, save_output=progress()),
                 list_held(EXAMPLE_LISTING)),
         setup={"a.rez": EXAMPLE_REZ, "out/a.txt": b"an older, longer text"},
         trees={"out": {"a.txt": b"alpha", "b.txt": b"", "sub/c.bin": b"\x00\x01\xff\r\n"}}),

    case("-rd of a missing archive creates nothing",
         ["-rd", "missing.rez", "out" + S],
         session(extract_lines("missing.rez", "out" + S, printf(CANNOT_READ_REZ % "missing.rez"))),
         absent=["out"]),

    case("-rd: a file that cannot be written is reported, the rest goes on",
         ["-rd", "a.rez", "out" + S],
         session(extract_lines("a.rez", "out" + S, save_output=progress(
             printf("Problems when writing file: 0 0 1\n  out%sA.TXT\n\n" % S), 50), ok=False)),
         setup={"a.rez": SMALL_REZ, "out/A.TXT/": None},
         trees={"out": {"A.TXT/": None, "SUB/in.dat": b"in"}}),
]


def write_problem(path):
    return printf("Problems when writing file: 0 0 1\n  %s\n\n" % path)


# What an extraction has written itself it never replaces. A file and a
# folder of one name: the file is written first and stays, what goes below
# the folder fails. Three nodes: data 1 of 3 (16 dots), in 2 (33), the
# folder 3 (50).
FILE_AND_FOLDER = root(File("data", "", b"the file"), Dir("data", File("in", "", b"below")))
FILE_AND_FOLDER_REZ = pack(FILE_AND_FOLDER)
# Names one only to a system that folds case: the later member of each pair
# would land on the earlier one's file. The folders merge. Seven nodes: the
# root's files 2 (14 dots), Sub/a.txt 3 (21), SUB's files 6 (42), SUB 7.
CASE_PAIRS = root(File("Readme", "txt", b"first"), File("README", "TXT", b"second"),
                  Dir("Sub", File("a", "txt", b"1")), Dir("SUB", File("A", "TXT", b"2"), File("b", "", b"3")))
CASE_PAIRS_REZ = pack(CASE_PAIRS)
# Only files: where the target is a file, each fails alike on every system.
TWO_FILES_REZ = pack(root(File("A", "TXT", b"abc"), File("b", "", b"b")))

CASES += [
    case("-rd never replaces a file it wrote by a folder of the same name, and fails",
         ["-rd", "a.rez", "out" + S],
         session(extract_lines("a.rez", "out" + S, save_output=progress(
             16, write_problem("out%sdata%sin" % (S, S)), 34), ok=False)),
         setup={"a.rez": FILE_AND_FOLDER_REZ},
         trees={"out": {"data": b"the file"}}),

    case("-rd on Windows never writes over a file it wrote under a name differing in case, and fails",
         ["-rd", "a.rez", "out" + S],
         session(extract_lines("a.rez", "out" + S, save_output=progress(
             write_problem("out%sREADME.TXT" % S), 21,
             write_problem("out%sSUB%sA.TXT" % (S, S)), 29), ok=False)),
         windows_only=True,
         setup={"a.rez": CASE_PAIRS_REZ},
         trees={"out": {"Readme.txt": b"first", "Sub/a.txt": b"1", "Sub/b": b"3"}}),

    case("-rd elsewhere writes names differing in case side by side",
         ["-rd", "a.rez", "out" + S],
         session(extract_lines("a.rez", "out" + S, save_output=progress())),
         posix_only=True,
         setup={"a.rez": CASE_PAIRS_REZ},
         trees={"out": {"Readme.txt": b"first", "README.TXT": b"second", "Sub/a.txt": b"1",
                        "SUB/A.TXT": b"2", "SUB/b": b"3"}}),

    case("-rd into a path that is a file fails for every member, and says so at the end",
         ["-rd", "a.rez", "afile" + S],
         session(extract_lines("a.rez", "afile" + S, save_output=progress(
             write_problem("afile%sA.TXT" % S), write_problem("afile%sb" % S), 50), ok=False)),
         setup={"a.rez": TWO_FILES_REZ, "afile": b"a file"},
         trees={".": {"a.rez": TWO_FILES_REZ, "afile": b"a file"}}),
]


# Names from a crafted archive that would leave the target or name nothing
# are passed over with everything below them. Eight nodes: the two root files
# make 2 of 8 (12 dots), in/y.txt 4 of 8 (25), the root's folders 6 (37).
HOSTILE = root(File("../evil", "txt", b"escaped"), File("ok", "txt", b"ok"),
               Dir("..", File("x", "", b"escaped")),
               Dir("in", File("y", "txt", b"y")),
               Dir("a\\b", File("z", "", b"escaped")))
HOSTILE_REZ = pack(HOSTILE)
CASES.append(case(
    "-rd passes over names that would leave the target",
    ["-rd", "a.rez", "out" + S],
    session(extract_lines("a.rez", "out" + S, save_output=progress(
        printf(UNSAFE_FILE % ("out" + S + "../evil.txt")), 12,
        printf(UNSAFE_DIR % ("out" + S + "..")), 13,
        printf(UNSAFE_DIR % ("out" + S + "a\\b")), 12), ok=False)),
    setup={"a.rez": HOSTILE_REZ},
    trees={".": {"a.rez": HOSTILE_REZ, "out/ok.txt": b"ok", "out/in/y.txt": b"y"}}))


# Names Windows takes for devices, or writes without their trailing dots and
# blanks, over another member. Fourteen nodes; the eight root files make
# 8 of 14 (28 dots), keep/Con 10 (35), the root's folders 12 (42).
WINDOWS_NAMES = root(
    File("CON", ""), File("nul", "txt", b"to the device"), File("prn ", "txt", b"p"),
    File("a.", "", b"over a"), File("b ", "", b"over b"),
    File("COM10", "txt", b"com10"), File("console", "txt", b"console"), File("nully", "txt", b"n"),
    Dir("com1", File("x", "txt", b"x")),
    Dir("keep", File("Con", "", b"c")),
    Dir("last.", File("y", "", b"y")))
WINDOWS_NAMES_REZ = pack(WINDOWS_NAMES)

CASES += [
    case("-rd on Windows passes over device names and names ending in a dot or a blank",
         ["-rd", "a.rez", "out" + S],
         session(extract_lines("a.rez", "out" + S, save_output=progress(
             "".join(printf(UNSAFE_FILE % ("out" + S + name)) for name in
                     ("CON", "nul.txt", "prn .txt", "a.", "b ")),
             28,
             printf(UNSAFE_DIR % ("out" + S + "com1")),
             printf(UNSAFE_FILE % ("out" + S + "keep" + S + "Con")), 7,
             printf(UNSAFE_DIR % ("out" + S + "last.")), 7), ok=False)),
         windows_only=True,
         setup={"a.rez": WINDOWS_NAMES_REZ},
         trees={".": {"a.rez": WINDOWS_NAMES_REZ, "out/COM10.txt": b"com10",
                      "out/console.txt": b"console", "out/nully.txt": b"n", "out/keep/": None}}),

    case("-rd elsewhere writes the names Windows passes over as they are",
         ["-rd", "a.rez", "out" + S, "-l"],
         session(extract_lines("a.rez", "out" + S, save_output=progress()),
                 list_held(listing(WINDOWS_NAMES))),
         posix_only=True,
         setup={"a.rez": WINDOWS_NAMES_REZ},
         trees={".": dict(folder_setup(WINDOWS_NAMES, "out/"), **{"a.rez": WINDOWS_NAMES_REZ})}),
]


def make_fifo(work):
    os.mkfifo(work / "src" / "pipe")


def make_loop(work):
    os.symlink("..", work / "src" / "sub" / "up")
    os.symlink("a.txt", work / "src" / "linked.txt")
    os.symlink("nowhere", work / "src" / "dangling")


def make_fanning_links(count):
    """src/data holds 200 empty folders; count links beside it lead to it."""
    def make(work):
        for i in range(count):
            os.symlink("data", work / "src" / ("l%03d" % i))
    return make


FANNED = [Dir("d%03d" % i) for i in range(200)]
FANNED_SETUP = {"src/data/d%03d/" % i: None for i in range(200)}


def make_shared_links(work):
    os.symlink("../shared", work / "src" / "a")
    os.symlink("../shared", work / "src" / "b")


def make_link_in_shared(work):
    make_shared_links(work)
    os.symlink("../elsewhere", work / "shared" / "out")


CASES += [
    case("-dr packs a shared folder without links once per link to it",
         ["-dr", "src/", "out.rez"],
         session(pack_lines("src/", "out.rez", save_output=progress())),
         setup={"src/t.txt": b"t", "shared/s.txt": b"s"}, setup_fn=make_shared_links,
         files={"out.rez": pack(root(File("t", "txt", b"t"), Dir("a", File("s", "txt", b"s")),
                                     Dir("b", File("s", "txt", b"s"))))}),

    case("-dr fails at a link inside a folder packed again, keeping the tree held",
         ["-lr", "k.rez", "-dr", "src/", "out.rez", "-l"],
         session(list_rez("k.rez", listing(SMALL)),
                 pack_lines("src/", "out.rez", printf(LINK_IN_COPY % "src/b/out")),
                 list_held(listing(SMALL))),
         setup={"k.rez": SMALL_REZ, "src/t.txt": b"t", "shared/s.txt": b"s", "elsewhere/e.txt": b"e"},
         setup_fn=make_link_in_shared, absent=["out.rez"]),

    # Copies through links are bounded by the tree: they may match the
    # entries packed where first met, and the first to pass them stops it.
    case("-dr packs copies through links up to as many entries as the tree",
         ["-dr", "src/", "out.rez"],
         session(pack_lines("src/", "out.rez", save_output=progress())),
         setup=FANNED_SETUP, setup_fn=make_fanning_links(1),
         files={"out.rez": pack(root(Dir("data", *FANNED), Dir("l000", *FANNED)))}),

    case("-dr fails at the link whose copy would outnumber the tree",
         ["-dr", "src/", "out.rez"],
         session(pack_lines("src/", "out.rez", printf(LINK_IN_COPY % "src/l001"))),
         setup=FANNED_SETUP, setup_fn=make_fanning_links(200), timeout=20, absent=["out.rez"]),

    case("-dr passes a FIFO by without blocking",
         ["-dr", "src/", "out.rez"],
         session(pack_lines("src/", "out.rez", save_output=progress())),
         setup={"src/a.txt": b"a"}, setup_fn=make_fifo, timeout=20,
         files={"out.rez": pack(root(File("a", "txt", b"a")))}),

    case("-dr reports a link back to a folder above and passes it by",
         ["-dr", "src/", "out.rez"],
         session(pack_lines("src/", "out.rez", printf(LOOP % "src/sub/up"),
                            save_output=progress())),
         setup={"src/a.txt": b"a", "src/sub/": None}, setup_fn=make_loop, timeout=20,
         files={"out.rez": pack(root(File("a", "txt", b"a"), File("linked", "txt", b"a"),
                                     Dir("sub")))}),
]


def random_tree(seed):
    """A tree with dotted names, empty files, empty folders and binary
    contents. Names are lower case (Windows folds case) and never end with a
    dot; extensions hold at most four characters, all the format keeps."""
    rng = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyz0123456789_-"

    def word(low, high):
        return "".join(rng.choice(letters) for _ in range(rng.randint(low, high)))

    def file_name():
        shape = rng.randrange(5)
        if shape == 0:
            return word(1, 8), ""
        if shape == 1:
            return "", word(1, 4)                     # ".cfg"
        if shape == 2:
            return word(1, 5) + "." + word(1, 3), word(1, 4)  # "a.b.c"
        return word(1, 8), word(1, 4)

    def contents():
        size = rng.choice([0, 0, 1, 7, 100, 3000, 70000])
        return bytes(rng.randrange(256) for _ in range(size))

    def build(name, depth):
        taken = set()
        files, dirs = [], []
        for _ in range(rng.randint(0, 5)):
            stem, ext = file_name()
            full = stem + "." + ext if ext else stem
            if full not in taken:
                taken.add(full)
                files.append(File(stem, ext, contents()))
        for _ in range(rng.randint(0, 3) if depth < 4 else 0):
            sub = word(1, 6) + rng.choice(["", ".d", ".x.y"])
            if sub not in taken:
                taken.add(sub)
                dirs.append(build(sub, depth + 1))
        # The listings hand names out sorted by bytes.
        files.sort(key=lambda f: f.shown_name())
        dirs.sort(key=lambda d: d.name)
        return Dir(name, *(files + dirs))

    tree = build("ROOT", 0)
    tree.dirs.append(Dir("zz-empty"))  # at least one empty folder, last by bytes
    return tree


for seed in (1, 3, 6):
    TREE = random_tree(seed)
    TREE_REZ = pack(TREE)
    CASES.append(case(
        "round trip of random tree %d: pack, extract, pack again" % seed,
        ["-dr", "src" + S, "a.rez", "-rd", "a.rez", "out" + S, "-dr", "out" + S, "b.rez"],
        session(pack_lines("src" + S, "a.rez", save_output=progress()),
                extract_lines("a.rez", "out" + S, save_output=progress()),
                pack_lines("out" + S, "b.rez", save_output=progress())),
        setup=folder_setup(TREE, "src/"),
        files={"a.rez": TREE_REZ, "b.rez": TREE_REZ},
        same_tree=[("out", "src")]))
