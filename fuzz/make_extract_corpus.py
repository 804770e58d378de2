#!/usr/bin/env python3
"""Writes the seed corpus of the export's fuzz target into fuzz/corpus-extract/:
every archive the end-to-end tables set up (sound, damaged and hostile ones),
and a few archives whose names an extraction must treat with care. Run it
again when the tables change and commit what it writes."""

import hashlib
import importlib.util
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
E2E = HERE.parent / "tests" / "e2e"
sys.path.insert(0, str(E2E))

from rezlib import Dir, File, pack, root  # noqa: E402

# Kept small: the fuzzer's inputs stay within a few KiB.
MAX_SIZE = 8192

ODD_NAMES = {
    "dots": root(File("..", "", b"up"), File(".", "txt", b"here"), Dir("..", File("x", "", b"x")),
                 Dir(".", File("y", "", b"y"))),
    "separators": root(File("a/b", "", b"slash"), File("a\\b", "", b"backslash"),
                       Dir("sub/..", File("z", "", b"z")), Dir("/", File("abs", "", b"abs"))),
    "planted-names": root(File("a", "txt", b"over a link to a file"), File("f", "", b"over a link"),
                          Dir("a", File("in", "", b"below a link to a folder")),
                          Dir("sub", File("s", "", b"s"), Dir("d", File("deep", "", b"deep")))),
    "file-and-folder": root(File("d", "", b"a file"), Dir("d", File("in", "", b"below a file"))),
    "case-pairs": root(File("Readme", "txt", b"1"), File("README", "TXT", b"2"),
                       Dir("Sub", File("a", "", b"1")), Dir("SUB", File("A", "", b"2"))),
    "windows-names": root(File("CON", "", b"c"), File("nul", "txt", b"n"), File("a.", "", b"dot"),
                          File("b ", "", b"blank"), Dir("com1", File("x", "", b"x"))),
    "empty-names": root(File("", "", b"nothing"), File("", "hidden", b"dot file"), Dir("", File("e", "", b"e"))),
    "long-name": root(File("n" * 300, "", b"long"), Dir("d" * 300, File("x", "", b"x"))),
}


def table_archives():
    """Every .rez the end-to-end cases set up, small enough to fuzz from."""
    for path in sorted(E2E.glob("cases_*.py")):
        spec = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        for case in module.CASES:
            for name, content in (case.get("setup") or {}).items():
                if name.endswith(".rez") and isinstance(content, bytes) and len(content) <= MAX_SIZE:
                    yield content


def main():
    out = HERE / "corpus-extract"
    out.mkdir(exist_ok=True)
    for old in out.iterdir():
        old.unlink()
    seeds = {name + ".rez": pack(tree) for name, tree in ODD_NAMES.items()}
    for content in table_archives():
        seeds.setdefault("table-" + hashlib.sha1(content).hexdigest()[:12] + ".rez", content)
    for name, content in sorted(seeds.items()):
        (out / name).write_bytes(content)
    print("Wrote %d seeds to %s" % (len(seeds), out))


if __name__ == "__main__":
    main()
