"""End-to-end cases of "-pr": a package patched with a folder tree, members
matched as the game's platform matches names, the output over its input,
what is refused, and a patch stopped part way."""

from e2elib import (BANNER, PROGRESS_SCALE, S, case, extract_lines, list_held, list_rez, missing,
                    patch_lines, printf, progress, session, unknown)
from rezlib import Dir, File, folder_setup, listing, pack, root


def package():
    return root(File("readme", "txt", b"old readme", extra=3),
                Dir("Textures", File("wall", "dtx", b"old wall", extra=7), File("floor", "dtx", b"floor")),
                Dir("snd", File("loop", "wav", b"\xff" * 3000)))


PACKAGE = package()
PACKAGE_REZ = pack(PACKAGE)

# Names as a modder on Linux types them: other cases than the package's.
PATCH = {"patch/": None, "patch/README.TXT": b"new readme",
         "patch/textures/": None, "patch/textures/WALL.DTX": b"new wall!", "patch/textures/add.dtx": b"added",
         "patch/new/": None, "patch/new/deep/": None, "patch/new/deep/n.txt": b"n"}


# Replaced members keep their place, stored name and extra word; added files
# follow a folder's files and added folders its folders.
def patched():
    return root(File("readme", "txt", b"new readme", extra=3),
                Dir("Textures", File("wall", "dtx", b"new wall!", extra=7), File("floor", "dtx", b"floor"),
                    File("add", "dtx", b"added")),
                Dir("snd", File("loop", "wav", b"\xff" * 3000)),
                Dir("new", Dir("deep", File("n", "txt", b"n"))))


PATCHED = patched()
PATCHED_REZ = pack(PATCHED)
COUNTS = (2, 2, 2)


def patched_ok(rez="game.rez", output="out.rez"):
    return patch_lines(rez, "patch" + S, output, counts=COUNTS, save_output=progress())


CASES = [
    case("-pr replaces members matched in any case, adds files and folders, and -l lists the result",
         ["-pr", "game.rez", "patch" + S, "out.rez", "-l"],
         session(patched_ok(), list_held(listing(PATCHED))),
         setup=dict(PATCH, **{"game.rez": PACKAGE_REZ}),
         files={"out.rez": PATCHED_REZ, "game.rez": PACKAGE_REZ}),
    case("-pr writes over the package it patches, once the new one is whole",
         ["-pr", "game.rez", "patch", "game.rez"],
         session(patch_lines("game.rez", "patch", "game.rez", counts=COUNTS, save_output=progress())),
         setup=dict(PATCH, **{"game.rez": PACKAGE_REZ}),
         trees={".": dict(PATCH, **{"game.rez": PATCHED_REZ})}),
    # What a modder did by hand before: extract, lay the patch over, pack.
    case("-pr gives every member the bytes that extracting, overlaying and packing give",
         ["-pr", "game.rez", "patch" + S, "out.rez", "-rd", "out.rez", "x" + S],
         session(patched_ok(), extract_lines("out.rez", "x" + S, save_output=progress())),
         setup=dict(PATCH, **{"game.rez": PACKAGE_REZ}),
         trees={"x": {k: v for k, v in folder_setup(PATCHED, "").items() if k}}),
    case("-pr of a patch holding only files the package has replaces them all",
         ["-pr", "game.rez", "p" + S, "out.rez"],
         session(patch_lines("game.rez", "p" + S, "out.rez", counts=(1, 0, 0), save_output=progress())),
         setup={"game.rez": PACKAGE_REZ, "p/snd/loop.wav": b"short"},
         files={"out.rez": pack(root(File("readme", "txt", b"old readme", extra=3),
                                     Dir("Textures", File("wall", "dtx", b"old wall", extra=7),
                                         File("floor", "dtx", b"floor")),
                                     Dir("snd", File("loop", "wav", b"short"))))}),
    case("-pr of an empty patch folder fails and writes nothing",
         ["-pr", "game.rez", "empty" + S, "out.rez"],
         session(patch_lines("game.rez", "empty" + S, "out.rez", patch_messages=printf(
             "Either a specified directory is empty, or it doesn't exist:\n  empty%s\n\n" % S))),
         setup={"game.rez": PACKAGE_REZ, "empty/": None}, absent=["out.rez"]),
    case("-pr of a package that does not open fails as -rd fails",
         ["-pr", "none.rez", "patch" + S, "out.rez"],
         session(patch_lines("none.rez", "patch" + S, "out.rez", load_messages=printf(
             "Error when trying to read REZ file:\n  none.rez\n\n"), patch_messages=None)),
         setup=PATCH, absent=["out.rez"]),
    # The new package would lack what the reader passed over, without a word.
    case("-pr of a package read only in part fails before writing anything",
         ["-pr", "cut.rez", "patch" + S, "out.rez"],
         session(patch_lines("cut.rez", "patch" + S, "out.rez", load_messages=printf(
             "Error when reading REZ file, canceling reading of the current directory.\n"
             "  Offset: %d\n\n" % (len(PACKAGE_REZ) - 20)), patch_messages=None)),
         setup=dict(PATCH, **{"cut.rez": PACKAGE_REZ[:-10]}), absent=["out.rez"]),
    # A failed patch leaves the session with what it held before.
    case("-pr refuses patch names that differ only in case, all of them, and the session keeps its tree",
         ["-lr", "game.rez", "-pr", "game.rez", "p" + S, "out.rez", "-l"],
         session(list_rez("game.rez", listing(PACKAGE)),
                 patch_lines("game.rez", "p" + S, "out.rez", patch_messages=printf(
                     "Two directories of the patch differ only in case and would be one directory of the "
                     "REZ package:\n  p/SND\n  p/snd\n\n"
                     "Two files of the patch differ only in case and would be one file of the REZ package:\n"
                     "  p/Textures/WALL.dtx\n  p/Textures/wall.DTX\n\n")),
                 list_held(listing(PACKAGE))),
         setup={"game.rez": PACKAGE_REZ, "p/Textures/WALL.dtx": b"1", "p/Textures/wall.DTX": b"2",
                "p/SND/x": b"", "p/snd/y": b""},
         absent=["out.rez"], posix_only=True),
    case("-pr refuses a patch file that would not come back, before writing anything",
         ["-pr", "game.rez", "p" + S, "out.rez"],
         session(patch_lines("game.rez", "p" + S, "out.rez", patch_messages=printf(
             "A file's extension longer than four characters cannot be stored in a REZ package:\n"
             "  p%snotes.backup\n\n" % S))),
         setup={"game.rez": PACKAGE_REZ, "p/notes.backup": b"x"}, absent=["out.rez"]),
    case("-pr without all three parameters ends the run; -PR is no command",
         ["-PR", "-pr", "game.rez", "patch" + S],
         BANNER + unknown("-PR") + missing("-pr", 3) + printf("Freeing up memory ...\n")
         + printf("Session completed.\n\n"),
         setup={"game.rez": PACKAGE_REZ}),
]

# A patch stopped while it writes leaves the package it was writing over as
# it was, and no temporary file.
BEFORE_DOTS = (BANNER + printf("Loading a REZ package game.rez ...\n\n")
               + printf("Patching it with the directory patch%s ...\n\n" % S)
               + printf("Files replaced: %d, files added: %d, directories added: %d\n\n" % COUNTS)
               + printf("Saving the REZ file to game.rez ...\n\n") + PROGRESS_SCALE)
for signal_name in ("SIGINT", "SIGKILL"):
    CASES.append(case(
        "-pr over its own package ended by %s leaves the package as it was" % signal_name,
        ["-pr", "game.rez", "patch" + S, "game.rez"], BEFORE_DOTS,
        interrupt=("game.rez.*.tmp", signal_name),
        setup=dict(PATCH, **{"game.rez": PACKAGE_REZ}),
        trees={".": dict(PATCH, **{"game.rez": PACKAGE_REZ})}))
