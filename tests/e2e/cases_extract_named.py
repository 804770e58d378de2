"""End-to-end cases of "-xr": extracting only the members a path names (a
file, a folder, wildcards, letters of either case, either separator) below
the output folder at their stored paths, with the package's whole tree held
afterwards."""

from e2elib import (BANNER, FAILED, PROGRESS_SCALE, S, case, list_held, missing, printf, progress, puts,
                    session)
from rezlib import Dir, File, file_element, folder_setup, header, listing, pack, root

PACKAGE = root(File("read", "me", b"read me first"), File("notes", "", b"no extension"),
               Dir("Textures", File("wall", "dtx", b"wall texture"), File("Wall", "tga", b"wall, as tga"),
                   File("floor", "dtx", b"floor texture"), Dir("Old", File("wall", "dtx", b"old wall"))),
               Dir("Sounds", File("click", "wav", b"click"), File("clack", "wav", b"clack")),
               Dir("Empty"))
PACKAGE_REZ = pack(PACKAGE)

EXPORTED = puts("Program has successfully exported REZ file!\n")
NO_ITEM = "No item of the REZ file matches:\n  %s\n\n"
UNSAFE_FILE = "Skipping a file whose name is not safe to write:\n  %s\n\n"
UNSAFE_DIR = "Skipping a directory whose name is not safe to write:\n  %s\n\n"


def loading(rez):
    return printf("Loading a REZ package %s ...\n\n" % rez)


def exporting(member, folder):
    return printf("Exporting %s to %s ...\n\n" % (member, folder))


def named_lines(rez, member, folder, load_messages="", save_output=None, ok=True):
    """Output of "-xr rez member folder" that got as far as its export."""
    return (loading(rez) + load_messages + exporting(member, folder)
            + (progress() if save_output is None else save_output) + (EXPORTED if ok else FAILED))


def written(files):
    """The case folder after an extraction into out/: the package and files."""
    return {".": dict({"g.rez": PACKAGE_REZ}, **{"out/" + k: v for k, v in files.items()})}


def extracted(name, member, files, folder="out" + S, extra_args=(), after=""):
    return case(name, ["-xr", "g.rez", member, folder] + list(extra_args),
                session(named_lines("g.rez", member, folder), after),
                setup={"g.rez": PACKAGE_REZ}, trees=written(files))


def nothing(name, member, shown=None):
    return case(name, ["-xr", "g.rez", member, "out" + S, "-l"],
                session(loading("g.rez"), printf(NO_ITEM % (member if shown is None else shown)), FAILED,
                        list_held(listing(PACKAGE))),
                setup={"g.rez": PACKAGE_REZ}, trees={".": {"g.rez": PACKAGE_REZ}})


# A file whose contents lie past the package's end, beside one that is whole.
GOOD = b"a whole member"
DAMAGED_BLOCK = file_element(184, len(GOOD), "txt", "good") + file_element(9999, 4, "bin", "far")
DAMAGED_REZ = header(184 + len(GOOD), len(DAMAGED_BLOCK)) + GOOD + DAMAGED_BLOCK
PASSED_OVER = printf("File contents lie outside REZ file, passing over the file:\n"
                     "  far.bin   Offset: 9999   Length: 4\n\n")

# Names from a crafted package that would leave the target. Eight nodes, all
# named by "*": the two root files make 2 of 8 (12 dots), in/y.txt 4 of 8
# (25), the root's folders 6 (37), as for -rd.
HOSTILE = root(File("../evil", "txt", b"escaped"), File("ok", "txt", b"ok"),
               Dir("..", File("x", "", b"escaped")),
               Dir("in", File("y", "txt", b"y")),
               Dir("a\\b", File("z", "", b"escaped")))
HOSTILE_REZ = pack(HOSTILE)

# A member large enough that its copy is a long way from the first dot:
# 128 MiB, tens of milliseconds at the least.
BIG = root(File("small", "txt", b"not named"), File("big", "bin", bytes(range(256)) * (512 * 1024)))
BIG_REZ = pack(BIG)
OLD = b"an earlier extraction's file, kept until the new one is whole"

CASES = [
    extracted("-xr of one file, named in other letters' case, goes to its stored path",
              "textures/WALL.DTX", {"Textures/wall.dtx": b"wall texture"}, folder="out"),
    extracted("-xr of a folder takes everything below it, empty folders too",
              "TEXTURES", {"Textures/wall.dtx": b"wall texture", "Textures/Wall.tga": b"wall, as tga",
                           "Textures/floor.dtx": b"floor texture", "Textures/Old/wall.dtx": b"old wall"}),
    extracted("-xr of an empty folder makes it", "Empty/", {"Empty/": None}),
    extracted("-xr with * takes every name of its level that fits",
              "Textures/*.dtx", {"Textures/wall.dtx": b"wall texture", "Textures/floor.dtx": b"floor texture"}),
    extracted("-xr with * in a folder's level reaches into every folder that fits",
              "*/wall.*", {"Textures/wall.dtx": b"wall texture", "Textures/Wall.tga": b"wall, as tga"}),
    extracted("-xr with ? stands for one byte", "sounds/cl?ck.WAV",
              {"Sounds/click.wav": b"click", "Sounds/clack.wav": b"clack"}),
    extracted("-xr of a file without an extension, at the package's top", "NOTES", {"notes": b"no extension"}),
    extracted("-xr takes backslashes and doubled, leading and trailing separators",
              "\\textures\\\\old/wall.dtx/", {"Textures/Old/wall.dtx": b"old wall"}),
    extracted("-xr of * takes the whole package", "*",
              {k[len("out/"):]: v for k, v in
               folder_setup(PACKAGE, "out/").items() if k != "out/"}),
    extracted("-xr leaves the whole package held: -l lists all of it", "sounds/click.wav",
              {"Sounds/click.wav": b"click"}, extra_args=["-l"], after=list_held(listing(PACKAGE))),

    nothing("-xr of a name the package does not hold fails and writes nothing", "textures/none.dtx"),
    nothing("-xr of a file's name without its extension names nothing", "read"),
    nothing("-xr of a path below a file names nothing", "read.me/x"),
    nothing("-xr of an empty folder's contents names nothing", "empty/*"),
    nothing("-xr of separators alone names nothing", "/" + "\\"),
    nothing("-xr of an empty path names nothing", ""),
    nothing("-xr shows a member path's control bytes escaped", "a\x1bb", r"a\033b"),

    case("-xr without all its parameters ends the run",
         ["-xr", "g.rez", "sounds"], session(missing("-xr", 3)),
         setup={"g.rez": PACKAGE_REZ}, trees={".": {"g.rez": PACKAGE_REZ}}),
    case("-xr of a package that does not open fails as -rd fails",
         ["-xr", "none.rez", "a", "out" + S],
         session(loading("none.rez"), printf("Error when trying to read REZ file:\n  none.rez\n\n"), FAILED),
         trees={".": {}}),
    case("-xr of a damaged package writes what it names, then fails",
         ["-xr", "d.rez", "*", "out" + S],
         session(named_lines("d.rez", "*", "out" + S, PASSED_OVER, ok=False)),
         setup={"d.rez": DAMAGED_REZ}, trees={".": {"d.rez": DAMAGED_REZ, "out/good.txt": GOOD}}),
    case("-xr refuses the names -rd refuses",
         ["-xr", "a.rez", "*", "out" + S],
         session(named_lines("a.rez", "*", "out" + S, save_output=progress(
             printf(UNSAFE_FILE % ("out" + S + "../evil.txt")), 12,
             printf(UNSAFE_DIR % ("out" + S + "..")), 13,
             printf(UNSAFE_DIR % ("out" + S + "a\\b")), 12), ok=False)),
         setup={"a.rez": HOSTILE_REZ},
         trees={".": {"a.rez": HOSTILE_REZ, "out/ok.txt": b"ok", "out/in/y.txt": b"y"}}),
    case("-xr of a folder whose name would leave the target refuses it",
         ["-xr", "a.rez", "..", "out" + S],
         session(named_lines("a.rez", "..", "out" + S, save_output=progress(
             printf(UNSAFE_DIR % ("out" + S + "..")), 25), ok=False)),
         setup={"a.rez": HOSTILE_REZ},
         trees={".": {"a.rez": HOSTILE_REZ, "out/": None}}),

    # The runner interrupts once the member's temporary file is there (on
    # Linux, held open without a name); the tool has printed up to the dots.
    case("-xr ended by SIGINT leaves the member it was writing as it was",
         ["-xr", "a.rez", "BIG.BIN", "."],
         BANNER + loading("a.rez") + exporting("BIG.BIN", ".") + PROGRESS_SCALE,
         interrupt=("big.bin.*.tmp", "SIGINT"),
         setup={"a.rez": BIG_REZ, "big.bin": OLD},
         trees={".": {"a.rez": BIG_REZ, "big.bin": OLD}}),
]
