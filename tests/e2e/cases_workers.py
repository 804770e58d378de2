"""End-to-end cases of the worker threads: how the REZ_WORKERS setting is
read, and extractions and packs under a low limit on open files, which
succeed with any number of workers where one thread succeeds."""

import os

from e2elib import case, extract_lines, pack_lines, progress, session
from rezlib import Dir, File, folder_setup, pack, root


def tree():
    """Folders on three levels, each with runs of small files and a large one,
    in the order a pack lists them."""
    def files(tag):
        made = [File("f%d" % i, "dat", bytes([65 + i % 26]) * (i * 41 % 900)) for i in range(30)]
        return sorted(made + [File("big", tag, b"B" * 70000)], key=File.shown_name)
    inner = Dir("inner", *files("i"), Dir("empty"))
    return root(*files("r"), Dir("one", *files("o"), inner), Dir("three", *files("h")),
                Dir("two", *files("t")))


TREE = tree()
TREE_REZ = pack(TREE)
SOURCE = folder_setup(TREE, "src/")

# What the count falls back on: the cores this process may use, at most 8.
CORES = min(8, len(os.sched_getaffinity(0)))


def warning(shown):
    return 'Warning: REZ_WORKERS="%s" is not a number of threads; using %d.\n' % (shown, CORES)


ROUND_TRIP = session(pack_lines("src/", "a.rez", save_output=progress()),
                     extract_lines("a.rez", "out/", save_output=progress()))

# Standard output never changes; a setting that is not used is told once on
# standard error, however many writes the run makes.
SETTINGS = [
    ("1", ""), ("2", ""), ("8", ""), ("08", ""), ("100", ""), ("99999999999999999999999", ""),
    ("0", ""), ("", ""),
    (" 4", warning(" 4")), ("4 ", warning("4 ")), ("+4", warning("+4")), ("-1", warning("-1")),
    ("abc", warning("abc")), ("4.0", warning("4.0")),
    # Shown escaped like every name the tool prints: it cannot drive the terminal.
    ("4\x1b]0;t\x07\x7f", warning(r"4\033]0;t\007\177")),
]

CASES = [
    case("REZ_WORKERS=%r: a pack and an extraction" % setting,
         ["-dr", "src/", "a.rez", "-rd", "a.rez", "out/"], ROUND_TRIP,
         setup=SOURCE, env={"REZ_WORKERS": setting}, stderr=told,
         files={"a.rez": TREE_REZ}, same_tree=[("out", "src")])
    for setting, told in SETTINGS
]

# The fewest open files one thread needs here, and some more: the workers
# and the folders kept open for them take only what is left.
CASES += [
    case("a pack and an extraction with %s workers and %d open files at most" % (workers, limit),
         ["-dr", "src/", "a.rez", "-rd", "a.rez", "out/"], ROUND_TRIP,
         setup=SOURCE, env={"REZ_WORKERS": workers}, descriptor_limit=limit,
         files={"a.rez": TREE_REZ}, same_tree=[("out", "src")])
    for limit in (8, 10, 14, 24)
    for workers in ("1", "2", "8")
]
