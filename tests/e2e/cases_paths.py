"""End-to-end cases of folder paths given without their final separator:
they name the folder, for "-rd" always and for "-dr" when a folder of that
name exists; a "-dr" path that names no folder is still a prefix, and an
empty "-rd" target is left as it is."""

import os

from e2elib import S, case, extract_lines, pack_lines, printf, progress, puts, session
from rezlib import Dir, File, folder_setup, pack, root

TREE = root(File("a", "txt", b"alpha"), Dir("sub", File("c", "bin", b"\x00\x01\x02")))
TREE_REZ = pack(TREE)
GAME = folder_setup(TREE, "game/")
# The tree as entries of a folder, for `trees`.
INSIDE = {path: data for path, data in folder_setup(TREE, "").items() if path}
# A name that the old prefix join would have met beside the folder.
BESIDE = {"gamenotes.txt": b"notes"}


def packed(folder, **fields):
    return case("-dr %s packs the folder" % folder, ["-dr", folder, "g.rez"],
                session(pack_lines(folder, "g.rez", save_output=progress())),
                setup=dict(GAME, **BESIDE), files={"g.rez": TREE_REZ}, **fields)


def extracted(target, inside, setup=None, kept=None, label="", **fields):
    """-rd into target; the members must land in the folder `inside`."""
    return case("-rd into %s%s" % (target, label), ["-rd", "g.rez", target],
                session(extract_lines("g.rez", target, save_output=progress())),
                setup=dict({"g.rez": TREE_REZ}, **(setup or {})),
                trees={inside: dict(INSIDE, **(kept or {}))}, **fields)


def link_to_game(work):
    os.symlink("game", str(work / "link"))


CASES = [
    packed("game"),
    packed("game" + S),
    packed("./game"),
    case("-dr a link to a folder, without the separator, packs the folder it leads to",
         ["-dr", "link", "g.rez"], session(pack_lines("link", "g.rez", save_output=progress())),
         setup=GAME, setup_fn=link_to_game, files={"g.rez": TREE_REZ}),
    # Naming no folder, the path is a prefix as it always was: the files whose
    # names begin with it are found, and their names joined to it.
    case("-dr a prefix that names no folder joins names to it",
         ["-dr", "pre", "p.rez"],
         session(pack_lines("pre", "p.rez", printf("Error when trying to read a file:\n  preprea.txt\n\n"))),
         setup={"prea.txt": b"a"}, absent=["p.rez"]),
    # A folder found that way is looked for at the joined path, where it is
    # not: it cannot be listed, and the packing fails.
    case("-dr a prefix whose folder is not at the joined path fails",
         ["-dr", "src" + S + "s", "x.rez"],
         session(pack_lines("src" + S + "s", "x.rez", printf(
             "Error when trying to list a directory:\n  src%sssub%s\n\n" % (S, S)))),
         setup={"src/sub/a.txt": b"a"}, absent=["x.rez"]),
    case("-dr a folder that does not exist fails as before",
         ["-dr", "nothing", "n.rez"],
         session(pack_lines("nothing", "n.rez", printf(
             "Either a specified directory is empty, or it doesn't exist:\n  nothing\n\n"))),
         absent=["n.rez"]),

    extracted("out", "out", absent=["outa.txt", "outsub"]),
    extracted("out" + S, "out"),
    extracted("out", "out", setup={"out/keep.txt": b"kept", "out/sub/old.bin": b"old"},
              kept={"keep.txt": b"kept", "sub/old.bin": b"old"}, label=", an existing folder"),
    extracted("new" + S + "deeper", "new/deeper", absent=["new/deepera.txt"]),
    # A backslash separates nothing on Linux: it is part of the folder's name.
    extracted("out\\", "out\\", posix_only=True),
    # Windows takes either separator.
    extracted("out/", "out", windows_only=True),
    packed("game/", windows_only=True),
] + [
    # The system's own code for an empty path: 2 on Linux, 3 on Windows.
    case("-rd into an empty target is left as it is%s" % label,
         ["-rd", "g.rez", ""],
         session(extract_lines("g.rez", "", save_output=printf(
             "CreateFolder Error code is not handled!!! Error code: %d  Path:\n\n\n" % code)
             + puts("Unknown error code. Please, contact me and I'll implement it. Thanks for feedback!\n"),
             ok=False)),
         setup={"g.rez": TREE_REZ}, trees={".": {"g.rez": TREE_REZ}}, **system)
    for label, code, system in (("", 2, {"posix_only": True}),
                                (" (Windows)", 3, {"windows_only": True}))
]
