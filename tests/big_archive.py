#!/usr/bin/env python3
"""Packs, lists and extracts a folder of several GiB with the real tool, and
checks the archive and the extracted tree byte for byte, the whole output of
each command, and each command's peak memory, which must stay far below the
data. Made for the 32-bit build in 2 GiB of address space, where a tool that
holds the data cannot pass, and offsets past 2^31 must list unsigned.

Usage:
  big_archive.py --exe PATH [--size 3GiB] [--scratch DIR] [--max-rss 256MiB]
                 [--timeout SECONDS] [--keep] [--windows] [-- EMULATOR ARG...]

  --size      the data to pack: three sparse files of a third each (marked
              blocks at their ends, at every sixteenth and across offset 2^31
              of the archive), a few small files and an empty folder
  --scratch   the folder to work in, on disk (default: the current folder);
              its subfolder rez-big-archive/ is removed before and after
  --max-rss   the limit for each command's peak resident memory (as measured
              for the process started, the emulator included)
  --windows   the tool is a Windows build: CR LF in its output counts as LF
  -- ...      the command to run the tool under, e.g. qemu-i386 -R 0x80000000

Exit status: 0 passed, 1 failed, 77 skipped (not enough free space).
Python 3 standard library only.
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "e2e"))

import rezlib  # noqa: E402
from e2elib import extract_lines, list_rez, pack_lines, progress, session  # noqa: E402
from run_e2e import EXPECTED_STATUS, show_diff  # noqa: E402

SKIPPED = 77
CHUNK = 1 << 20
MARK = 4099  # odd, so that marked blocks straddle pages and chunks
GIB = 1 << 30
SCRATCH_NAME = "rez-big-archive"

# The child running now, so that a signal can end it before the clean-up.
current = None


class SparseFile(rezlib.File):
    """A file of the given length, zeros but for marked blocks, made sparse."""

    def __init__(self, name, extension, length, seed):
        super().__init__(name, extension)
        self._length = length
        self.seed = seed

    @property
    def length(self):
        return self._length

    def marks(self, archive_offsets=()):
        """(offset in the file, bytes) of each marked block: the first and last
        bytes, one every sixteenth, and one across each archive offset given
        that falls inside this file."""
        where = [0, self._length - MARK]
        where += [k * (self._length // 16) + k for k in range(1, 16)]
        where += [a - self.offset - MARK // 2 for a in archive_offsets
                  if self.offset < a < self.offset + self._length]
        rng = random.Random(self.seed)
        return [(max(0, min(w, self._length - MARK)), rng.randbytes(MARK)) for w in where]


def parse_size(text):
    match = re.fullmatch(r"\s*(\d+)\s*([kmg]?)(i?b)?\s*", text, re.IGNORECASE)
    if not match:
        raise argparse.ArgumentTypeError("not a size: %r (e.g. 3GiB, 30MiB, 1000000)" % text)
    return int(match.group(1)) << {"": 0, "k": 10, "m": 20, "g": 30}[match.group(2).lower()]


def amount(n):
    if n >= GIB:
        return "%.1f GiB" % (n / GIB)
    return "%.1f MiB" % (n / (1 << 20))


def make_tree(size):
    """The tree to pack, laid out as the tool will write it: entries in byte
    order of their names, files before folders."""
    third = size // 3
    top = rezlib.root(
        SparseFile("one", "bin", third - 1, seed=1),
        rezlib.File("readme", "txt", b"Three large files and a few small ones.\r\n"),
        rezlib.File("zero", "dat", b""),
        rezlib.Dir("data",
                   rezlib.File("notes", "txt", bytes(range(256)) * 3),
                   SparseFile("three", "bin", third, seed=3),
                   SparseFile("two", "bin", third + 1, seed=2)),
        rezlib.Dir("empty"))
    return top


def files_of(d, path):
    for f in d.files:
        yield f, path / f.shown_name().decode("latin-1")
    for sub in d.dirs:
        yield from files_of(sub, path / sub.name.decode("latin-1"))


def folders_of(d, path):
    for sub in d.dirs:
        sub_path = path / sub.name.decode("latin-1")
        yield sub_path
        yield from folders_of(sub, sub_path)


def write_tree(top, folder):
    folder.mkdir()
    for sub_path in folders_of(top, folder):
        sub_path.mkdir()
    for f, path in files_of(top, folder):
        with open(path, "wb") as out:
            if isinstance(f, SparseFile):
                out.truncate(f.length)
                for at, data in f.marks(archive_offsets=[1 << 31]):
                    out.seek(at)
                    out.write(data)
            else:
                out.write(f.data)


def chunks_of(path):
    with open(path, "rb") as source:
        while True:
            data = source.read(CHUNK)
            if not data:
                return
            yield data


def archive_pieces(top, folder):
    """The archive's bytes, in pieces of at most CHUNK: the header, then each
    folder's files' bytes (read from the packed folder), its subfolders, and
    its block."""
    yield rezlib.header(top.offset, top.length)

    def walk(d, path):
        for f in d.files:
            yield from chunks_of(path / f.shown_name().decode("latin-1"))
        for sub in d.dirs:
            yield from walk(sub, path / sub.name.decode("latin-1"))
        yield rezlib.dir_block(d)

    yield from walk(top, folder)


def compare_stream(path, pieces):
    """None when the file at path holds exactly the pieces, else a problem."""
    at = 0
    with open(path, "rb") as got:
        for want in pieces:
            data = got.read(len(want))
            if data != want:
                for i, (a, b) in enumerate(zip(data, want)):
                    if a != b:
                        return "%s differs at offset %d" % (path.name, at + i)
                return "%s ends at %d, expected more" % (path.name, at + len(data))
            at += len(want)
        if got.read(1):
            return "%s is longer than the %d bytes expected" % (path.name, at)
    return None


def compare_trees(want_top, got_top):
    """Problems between two folders: entries, sizes, then bytes in chunks."""
    def entries(top):
        found = {}
        for folder, dirs, files in os.walk(top):
            base = Path(folder)
            for name in dirs:
                found[(base / name).relative_to(top).as_posix() + "/"] = None
            for name in files:
                found[(base / name).relative_to(top).as_posix()] = base / name
        return found

    want, got = entries(want_top), entries(got_top)
    problems = ["%s missing" % rel for rel in sorted(set(want) - set(got))]
    problems += ["%s not expected" % rel for rel in sorted(set(got) - set(want))]
    for rel in sorted(set(want) & set(got)):
        if want[rel] is None or got[rel] is None:
            if (want[rel] is None) != (got[rel] is None):
                problems.append("%s: a file on one side, a folder on the other" % rel)
            continue
        want_size, got_size = want[rel].stat().st_size, got[rel].stat().st_size
        if want_size != got_size:
            problems.append("%s: %d bytes, expected %d" % (rel, got_size, want_size))
            continue
        problem = compare_stream(got[rel], chunks_of(want[rel]))
        if problem:
            problems.append(problem + " (%s)" % rel)
    return problems


def run_measured(command, cwd, out_path, err_path, timeout):
    """Runs command; returns (exit status or None on time-out, peak RSS in
    bytes, seconds). The peak is the child's own, read from wait4; it counts
    this runner's resident memory at the fork too (some 14 MiB)."""
    global current
    started = time.monotonic()
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        current = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=err, start_new_session=True)
        expired = threading.Event()

        def kill():
            expired.set()
            os.killpg(current.pid, signal.SIGKILL)

        timer = threading.Timer(timeout, kill)
        timer.start()
        try:
            _pid, status, usage = os.wait4(current.pid, 0)
        finally:
            timer.cancel()
        current.returncode = os.waitstatus_to_exitcode(status)
        current = None
    seconds = time.monotonic() - started
    # Linux gives ru_maxrss in KiB.
    return None if expired.is_set() else os.waitstatus_to_exitcode(status), usage.ru_maxrss * 1024, seconds


def run_step(name, args, expected, work, options):
    """Runs the tool once; returns its problems."""
    command = options.emulator + [options.exe] + args
    out_path, err_path = work / (name + ".stdout"), work / (name + ".stderr")
    status, peak, seconds = run_measured(command, work, out_path, err_path, options.timeout)
    print("%-8s %s  %7.1f s  peak RSS %s" % (name, " ".join(args), seconds, amount(peak)), flush=True)
    problems = []
    if status is None:
        problems.append("timed out after %d s" % options.timeout)
    elif status != EXPECTED_STATUS:
        problems.append("exit status %d, expected %d" % (status, EXPECTED_STATUS))
    stdout = out_path.read_bytes().decode("latin-1")
    stderr = err_path.read_bytes().decode("latin-1")
    if options.windows:
        stdout = stdout.replace("\r\n", "\n")
    if stdout != expected:
        problems.append("standard output differs:\n" + show_diff(expected, stdout))
    # Natively nothing may reach standard error; an emulator may chatter there.
    if stderr and (problems or not options.emulator):
        problems.append("standard error:\n    " + stderr.rstrip().replace("\n", "\n    "))
    if peak > options.max_rss:
        problems.append("peak RSS %s, limit %s" % (amount(peak), amount(options.max_rss)))
    return problems


def run(options, work):
    top = make_tree(options.size)
    archive_size = rezlib.layout(top)
    assert archive_size < 1 << 32, "the data must fit one archive"
    print("Making %s of sparse files in %s" % (amount(options.size), work / "in"), flush=True)
    write_tree(top, work / "in")

    steps = [
        ("pack", ["-dr", "in/", "big.rez"],
         session(pack_lines("in/", "big.rez", save_output=progress())),
         lambda: [p for p in [compare_stream(work / "big.rez", archive_pieces(top, work / "in"))] if p]),
        ("list", ["-lr", "big.rez"],
         session(list_rez("big.rez", rezlib.listing(top))),
         lambda: []),
        ("extract", ["-rd", "big.rez", "out/"],
         session(extract_lines("big.rez", "out/", save_output=progress())),
         lambda: compare_trees(work / "in", work / "out")),
    ]
    for name, args, expected, check in steps:
        problems = run_step(name, args, expected, work, options)
        if not problems:
            problems = check()
        if problems:
            print("FAIL  %s" % name)
            for problem in problems:
                print("  " + problem)
            return 1
    print("archive of %d bytes, root block at %d: packed, listed and extracted"
          % (archive_size, top.offset))
    return 0


def main():
    argv = sys.argv[1:]
    emulator = []
    if "--" in argv:
        emulator = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--size", type=parse_size, default=3 * GIB)
    parser.add_argument("--scratch", default=".")
    parser.add_argument("--max-rss", type=parse_size, default=256 << 20)
    parser.add_argument("--timeout", type=int, default=1800)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--windows", action="store_true")
    options = parser.parse_args(argv)
    options.exe = os.path.abspath(options.exe)
    options.emulator = emulator
    if options.size < 3 << 20:
        parser.error("--size: at least 3 MiB")
    if not os.path.isfile(options.exe):
        print("no executable at %s" % options.exe)
        return 1

    work = Path(options.scratch).resolve() / SCRATCH_NAME
    # A run killed outright may have left its folder.
    if work.exists():
        shutil.rmtree(work)
    Path(options.scratch).mkdir(parents=True, exist_ok=True)
    # The inputs are sparse; the archive and the extracted copy are not.
    needed = 2 * options.size + 2 * GIB
    free = shutil.disk_usage(options.scratch).free
    if free < needed:
        print("skipped: %s free in %s, the test needs %s (the archive, the extracted "
              "copy and room to spare)" % (amount(free), options.scratch, amount(needed)))
        return SKIPPED

    def stop(signum, _frame):
        if current is not None:
            os.killpg(current.pid, signal.SIGKILL)
        raise SystemExit("stopped by signal %d" % signum)

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, stop)
    work.mkdir()
    try:
        status = run(options, work)
    finally:
        if options.keep:
            print("kept %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("\n%d passed, %d failed" % (status == 0, status != 0))
    return status


if __name__ == "__main__":
    sys.exit(main())
