"""End-to-end cases of the system around the tool: runs started without
standard streams, and saves interrupted by a signal or by the console's
reader going away."""

from e2elib import BANNER, PROGRESS_SCALE, S, case, printf
from rezlib import Dir, File, folder_setup, pack, root

TREE = root(File("a", "txt", b"alpha" * 100), File("b", "bin", bytes(range(256))),
            Dir("sub", File("c", "", b"\r\n\x1a")))
TREE_REZ = pack(TREE)
EARLIER = b"an earlier archive, kept until a new one is whole"
# The temporary file a save writes beside its target in the case folder;
# on Linux it has no name until the commit, and the runner waits for the
# tool to hold it open.
TEMPORARY = "a.rez.*.tmp"

CASES = [
    # Without a standard output the first file opened would take its number
    # and the console text would go into it.
    case("a session without standard output writes the archive, not the console text",
         ["-dr", "src" + S, "a.rez", "-rd", "a.rez", "out" + S], "",
         closed_streams=[1],
         setup=dict(folder_setup(TREE, "src/"), **{"a.rez": EARLIER}),
         trees={".": dict(folder_setup(TREE, "src/"), **folder_setup(TREE, "out/"),
                          **{"a.rez": TREE_REZ})}),
]

# A save cut short leaves no temporary file and the earlier archive as it was.
# The tool's output has room for the text before the first progress dots: it
# blocks at the write of the dots, which comes after the temporary file is
# made. The runner waits for that file, then interrupts.
BEFORE_DOTS = (BANNER + printf("Loading a directory src%s ...\n\n" % S)
               + printf("Saving the REZ file to a.rez ...\n\n") + PROGRESS_SCALE)

# Wine turns SIGINT into Ctrl+C and ends the process on the others without a
# word to the tool; SIGKILL runs no handler anywhere. Nothing is left all the
# same: the temporary file has no name (Linux) or is deleted by the system
# when the process ends (Windows).
for signal_name in ("SIGINT", "SIGTERM", "SIGHUP", "SIGKILL"):
    CASES.append(case(
        "-dr ended by %s leaves no temporary file, the earlier archive stays" % signal_name,
        ["-dr", "src" + S, "a.rez"], BEFORE_DOTS,
        interrupt=(TEMPORARY, signal_name),
        setup=dict(folder_setup(TREE, "src/"), **{"a.rez": EARLIER}),
        trees={".": dict(folder_setup(TREE, "src/"), **{"a.rez": EARLIER})}))

CASES.append(case(
    "-dr whose console reader goes away mid-save still writes the whole archive",
    ["-dr", "src" + S, "a.rez", "-rd", "a.rez", "out" + S], BEFORE_DOTS,
    interrupt=(TEMPORARY, "close"),
    setup=dict(folder_setup(TREE, "src/"), **{"a.rez": EARLIER}),
    trees={".": dict(folder_setup(TREE, "src/"), **folder_setup(TREE, "out/"),
                     **{"a.rez": TREE_REZ})}))
