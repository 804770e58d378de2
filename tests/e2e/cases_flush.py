"""End-to-end cases of output sent to a file, as a shell's ">" sends it, when
a run is killed during a command's long work: what the tool printed before
the work began (the banner, the command's own lines) is in the file. The
runner kills the tool once the work has visibly begun: the save's temporary
file is open, the extraction's target folder exists, or (for the loads,
which make nothing) the tool holds the package or the folder open."""

from e2elib import BANNER, S, case, printf
from rezlib import File, file_element, folder_setup, header, pack, root

# Large enough that the first progress dot, which would write the text out
# anyway, is a long copy away: 128 MiB, tens of milliseconds at the least,
# against the runner's look every millisecond.
BIG = root(File("big", "bin", bytes(range(256)) * (512 * 1024)))
BIG_REZ = pack(BIG)

# A table of contents long enough that reading it takes a while.
LONG_TABLE = b"".join(file_element(184, 0, "", "f%06d" % i) for i in range(200000))
LONG_TABLE_REZ = header(184, len(LONG_TABLE)) + LONG_TABLE
# A folder whose load takes long enough, even with every worker measuring
# its files, for the runner to find the tool still loading it.
MANY_FILES = {"src/f%06d" % i: b"" for i in range(100000)}

CASES = [
    case("-lr killed while it reads the package has written its lines before it",
         ["-lr", "a.rez"], BANNER + printf("Loading a REZ file: a.rez\n\n"),
         interrupt=("a.rez", "SIGKILL"), output_to_file=True, when_open=True,
         setup={"a.rez": LONG_TABLE_REZ}, posix_only=True),
    case("-dr killed while it reads the folder has written its lines before it",
         ["-dr", "src" + S, "a.rez"], BANNER + printf("Loading a directory src%s ...\n\n" % S),
         interrupt=("src", "SIGKILL"), output_to_file=True, when_open=True,
         setup=MANY_FILES, absent=["a.rez"], posix_only=True),
    case("-dr killed during the save has written its lines before it",
         ["-dr", "src" + S, "a.rez"],
         BANNER + printf("Loading a directory src%s ...\n\n" % S)
         + printf("Saving the REZ file to a.rez ...\n\n"),
         interrupt=("a.rez.*.tmp", "SIGKILL"), output_to_file=True,
         setup=folder_setup(BIG, "src/"), absent=["a.rez"]),
    case("-rd killed during the export has written its lines before it",
         ["-rd", "a.rez", "out" + S],
         BANNER + printf("Loading a REZ package a.rez ...\n\n")
         + printf("Exporting the contents to out%s ...\n\n" % S),
         interrupt=("out", "SIGKILL"), output_to_file=True,
         setup={"a.rez": BIG_REZ}),
]
