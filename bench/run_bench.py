#!/usr/bin/env python3
"""Measures rezpatcher side by side with GNU tar and a floor: pack, extract and list (standard library only).

The floor (floor.cpp, built here with g++ -O2) does the least work each measure needs: every
byte read once and written once through one 1 MiB buffer, one system call per step. For each
dataset and measure the three programs take turns, after one warm-up round; the medians of wall
time and the peak RSS (from the child's resource usage) are reported, with the ratios tool/tar
and tool/floor and whether the targets of that measure hold (at scale 1 only: the targets are
set for the full datasets). Where strace is installed, each program also runs once more under
`strace -f -c`, outside the timing, and the system calls it made per file of the dataset are
reported: a count that stays put on a noisy machine where times do not. The exit status is 0
even when a target is missed: this is a measurement, not a test.

One command from a fresh clone:  python3 bench/run_bench.py --build
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import gen_dataset  # noqa: E402

MEASURES = ("pack", "extract", "list", "member")
# "tool" runs with its default number of workers, "tool1" with one.
SIDES = ("tool", "tool1", "tar", "floor")
ONE_WORKER = {"REZ_WORKERS": "1"}
# As the tool counts them: the cores this process may use, at most this many.
MAX_WORKERS = 8
# Highest ratio tool/tar that meets the target; datasets not named here have none. Every
# measure below tar, with the default workers and with one.
TARGETS = {
    "game": {"pack": 1.0, "extract": 1.0, "list": 1.0},
    "big": {"pack": 1.0, "extract": 1.0, "list": 1.0},
    "flat": {"pack": 0.75, "extract": 0.7, "list": 1.0},
}
# Highest ratio tool/floor, with the default workers, that meets the target.
FLOOR_TARGETS = {
    "game": {"pack": 0.9, "extract": 0.7},
    "big": {"pack": 0.8, "extract": 0.5},
    "flat": {"pack": 1.0, "extract": 1.0},
}
# Highest ratio of "-xr" of one member to "-lr" of the whole package, with either number of
# workers, that meets the target; datasets not named here have none.
MEMBER_TARGETS = {"game": 1.2}
# Peak RSS of pack and extract, for datasets with targets: at most this many MiB, plus this many
# per worker, plus this many bytes per file or folder.
RSS_BASE_MIB, RSS_PER_WORKER_MIB, RSS_PER_NODE = 16, 2, 300
MiB = 1024 * 1024

PACKED_MSG = b"Program has successfully packed the directory!"
EXPORTED_MSG = b"Program has successfully exported REZ file!"
LISTED_MSG = b"Listing completed."


class Run:
    def __init__(self, reply):
        self.seconds = reply["seconds"]
        self.maxrss_mib = reply["maxrss_kib"] / 1024.0  # KiB on Linux
        self.user = reply["user"]
        self.sys = reply["sys"]
        self.minflt = reply["minflt"]
        self.status = reply["status"]


# The launcher's loop: one JSON request per line (argv, stdout path), one JSON reply per line.
LAUNCHER_CODE = r"""
import json, os, sys, time
for line in sys.stdin:
    argv, stdout_path, env = json.loads(line)
    actions = [(os.POSIX_SPAWN_OPEN, 1, stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    t0 = time.perf_counter()
    try:
        pid = os.posix_spawnp(argv[0], argv, dict(os.environ, **env), file_actions=actions)
    except OSError as e:
        reply = {"error": str(e)}
    else:
        _, status, ru = os.wait4(pid, 0)
        reply = {"seconds": time.perf_counter() - t0, "maxrss_kib": ru.ru_maxrss,
                 "user": ru.ru_utime, "sys": ru.ru_stime, "minflt": ru.ru_minflt,
                 "status": os.waitstatus_to_exitcode(status)}
    sys.stdout.write(json.dumps(reply) + "\n")
    sys.stdout.flush()
"""


class Launcher:
    """Starts the measured programs from a small interpreter of its own.

    A child's peak RSS (ru_maxrss) is never below the size of the process that spawned it, as the
    kernel carries the spawner's high-water mark across the exec. Spawning from this runner, whose
    memory grows while it makes datasets and compares trees, would put a floor of tens of MiB under
    every figure; the launcher stays at the size of a bare interpreter, and the floor it leaves is
    measured with `true` and printed."""

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, "-I", "-S", "-c", LAUNCHER_CODE],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def run(self, argv, stdout_path=os.devnull, env=None):
        """Runs argv with its stdout sent to stdout_path and env added to the environment; wall
        time from just before the spawn to the reaping, and the child's own resource usage."""
        self.proc.stdin.write(json.dumps([argv, stdout_path, env or {}]) + "\n")
        self.proc.stdin.flush()
        reply = json.loads(self.proc.stdout.readline())
        if "error" in reply:
            raise RuntimeError("cannot run %s: %s" % (argv[0], reply["error"]))
        return Run(reply)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


class Case:
    """One measure of one dataset: how to prepare, run and check each side."""

    def __init__(self, measure, exe, floor, src, work):
        self.measure = measure
        self.rez = os.path.join(work, "out.rez")
        self.rez1 = os.path.join(work, "out1.rez")
        self.tar = os.path.join(work, "out.tar")
        self.floor_rez = os.path.join(work, "floor.rez")
        self.rez_dir = os.path.join(work, "rez-out")
        self.rez1_dir = os.path.join(work, "rez1-out")
        self.tar_dir = os.path.join(work, "tar-out")
        self.floor_dir = os.path.join(work, "floor-out")
        if measure == "pack":
            # The tool's folder path is a prefix: names are appended to it directly.
            self.argv = {"tool": [exe, "-dr", src + "/", self.rez],
                         "tool1": [exe, "-dr", src + "/", self.rez1],
                         "tar": ["tar", "-cf", self.tar, "-C", src, "."],
                         "floor": [floor, "pack", src + "/", self.floor_rez]}
            self.out = {"tool": self.rez, "tool1": self.rez1, "tar": self.tar, "floor": self.floor_rez}
        elif measure == "extract":
            # The floor extracts the tool's own archive.
            self.argv = {"tool": [exe, "-rd", self.rez, self.rez_dir + "/"],
                         "tool1": [exe, "-rd", self.rez, self.rez1_dir + "/"],
                         "tar": ["tar", "-xf", self.tar, "-C", self.tar_dir],
                         "floor": [floor, "extract", self.rez, self.floor_dir + "/"]}
            self.out = {"tool": self.rez_dir, "tool1": self.rez1_dir, "tar": self.tar_dir,
                        "floor": self.floor_dir}
        else:
            self.argv = {"tool": [exe, "-lr", self.rez],
                         "tool1": [exe, "-lr", self.rez],
                         "tar": ["tar", "-tvf", self.tar],
                         "floor": [floor, "list", self.rez]}
            self.out = {}

    def prepare(self, side):
        """Clears what the previous round wrote, outside the timing."""
        out = self.out.get(side)
        if out:
            remove(out)
        if self.measure == "extract" and side == "tar":
            os.makedirs(self.tar_dir)  # tar needs the folder; the tool and the floor make their own


def median(values):
    return statistics.median(values) if values else float("nan")


def run_case(launcher, case, rounds, log, verbose):
    """Warm-up (whose console text is checked), then rounds with the sides taking turns: each
    round starts one side later, so every side runs first, second and third equally often."""
    runs = {side: [] for side in SIDES}
    console = {side: os.path.join(os.path.dirname(case.rez), "warmup-%s.txt" % side)
               for side in SIDES}
    text = {}
    for side in SIDES:
        case.prepare(side)
        r = launcher.run(case.argv[side], console[side], ONE_WORKER if side == "tool1" else None)
        with open(console[side], "rb") as f:
            text[side] = f.read()
        os.remove(console[side])
        if side in ("tool", "tool1"):
            expected = {"pack": PACKED_MSG, "extract": EXPORTED_MSG, "list": LISTED_MSG}[case.measure]
            if expected not in text[side] or b"Program has failed." in text[side]:
                tail = text[side][-600:].decode("latin-1")
                raise RuntimeError("%s: the tool did not succeed:\n%s" % (case.measure, tail))
        elif r.status != 0:
            raise RuntimeError("%s: %s failed with status %d" % (case.measure, side, r.status))
    # One worker or several, the tool prints the same (but for the path it writes to).
    def plain(side):
        return text[side].replace(case.out.get(side, "").encode(), b"OUT")
    if plain("tool") != plain("tool1"):
        raise RuntimeError("%s: the tool's console text differs with one worker" % case.measure)
    # The floor's listing lines must be the tool's, so that both print the same.
    if case.measure == "list" and not (text["floor"] and text["floor"] in text["tool"]):
        raise RuntimeError("list: the floor's lines differ from the tool's listing")
    for i in range(rounds):
        order = SIDES[i % len(SIDES):] + SIDES[:i % len(SIDES)]
        for side in order:
            case.prepare(side)
            r = launcher.run(case.argv[side], env=ONE_WORKER if side == "tool1" else None)
            if side in ("tar", "floor") and r.status != 0:
                raise RuntimeError("%s: %s failed with status %d" % (case.measure, side, r.status))
            runs[side].append(r)
            if verbose:
                log("    round %d %-5s %8.3f s  rss %7.1f MiB  user %6.3f  sys %6.3f  minflt %d"
                    % (i + 1, side, r.seconds, r.maxrss_mib, r.user, r.sys, r.minflt))
    return runs


def count_calls(strace, case, side, summary, fresh=True):
    """The system calls one run of a side makes, all its threads and children counted; None when
    strace gives no total (a sandbox that forbids tracing, say). fresh=False: over what the
    previous run wrote (an extraction over an earlier one)."""
    if fresh:
        case.prepare(side)
    env = dict(os.environ, **(ONE_WORKER if side == "tool1" else {}))
    with open(os.devnull, "wb") as devnull:
        subprocess.run([strace, "-f", "-c", "-o", summary] + case.argv[side], stdout=devnull,
                       stderr=devnull, env=env)
    calls = None
    try:
        with open(summary) as f:
            for line in f:
                fields = line.split()
                # "100.00  seconds  usecs/call  calls  [errors]  total"
                if fields and fields[-1] == "total" and len(fields) >= 5:
                    calls = int(fields[3])
    except (OSError, ValueError):
        pass
    if os.path.exists(summary):
        os.remove(summary)
    if calls is None and fresh:
        # The output the later measures and checks read, made again without strace.
        case.prepare(side)
        with open(os.devnull, "wb") as devnull:
            subprocess.run(case.argv[side], stdout=devnull, stderr=devnull, env=env)
    return calls


def largest_file(src):
    """The dataset's largest file (the first of its size in byte order of paths), as a path
    relative to src with "/" between its levels: the member the member measure extracts, the
    one whose copy weighs most against a listing."""
    best = None
    for dirpath, _, filenames in os.walk(src):
        for name in filenames:
            path = os.path.join(dirpath, name)
            key = (-os.path.getsize(path), os.path.relpath(path, src))
            best = key if best is None or key < best else best
    return best[1].replace(os.sep, "/"), -best[0]


def directory_bytes(listing):
    """What a package's table of contents takes, from the tool's listing: the lengths of every
    folder's block and the header's two words that say where the top block lies."""
    total = 8
    for line in listing.splitlines():
        fields = line.split()
        if fields and fields[0] == "Directory:" and fields[-2] == "Length:":
            total += int(fields[-1])
    return total


def bytes_read_traced(strace, argv, package, trace, env=None):
    """Bytes one run read from the package and from any file, by its system calls as strace
    shows them (every thread; -y names each descriptor's file): read, pread64 and their
    vector forms, copy_file_range and sendfile (from their source). None when strace gives
    nothing. A mapping of the package would read without a call: it is counted apart."""
    calls = "read,pread64,readv,preadv,preadv2,copy_file_range,sendfile,mmap"
    with open(os.devnull, "wb") as devnull:
        subprocess.run([strace, "-f", "-qq", "-y", "-s", "0", "-e", "trace=" + calls, "-o", trace]
                       + argv, stdout=devnull, stderr=devnull, env=dict(os.environ, **(env or {})))
    if not os.path.exists(trace):
        return None
    package = os.path.realpath(package)
    from_package = from_any = mapped = 0
    unfinished = {}
    with open(trace, errors="replace") as f:
        for line in f:
            pid, _, call = line.rstrip("\n").partition(" ")
            if call.endswith("<unfinished ...>"):
                unfinished[pid] = call[:-len("<unfinished ...>")]
                continue
            if call.startswith("<... "):
                call = unfinished.pop(pid, "") + call.split(" resumed>", 1)[-1]
            name, _, rest = call.partition("(")
            result = rest.rsplit(" = ", 1)
            if len(result) != 2:
                continue
            args = [a.strip() for a in result[0].split(",")]
            source = args[1] if name == "sendfile" else args[0]
            if name == "mmap":
                source = args[4] if len(args) > 4 else ""
            fd_path = source.partition("<")[2].rstrip(">")
            try:
                got = int(result[1].split()[0])
            except ValueError:
                continue
            if got <= 0:
                continue
            if name == "mmap":
                mapped += fd_path == package
                continue
            from_any += got
            if fd_path == package:
                from_package += got
    os.remove(trace)
    return from_package, from_any, mapped


def bytes_read_counted(argv, env=None):
    """Bytes one run read by any call, as the kernel counts them for the process (rchar of
    /proc/PID/io, taken while the ended child is not yet reaped); None where it cannot."""
    with open(os.devnull, "wb") as devnull:
        child = subprocess.Popen(argv, stdout=devnull, env=dict(os.environ, **(env or {})))
    try:
        os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
        with open("/proc/%d/io" % child.pid) as f:
            fields = dict(line.split(": ") for line in f.read().splitlines())
        return int(fields["rchar"])
    except (OSError, KeyError, ValueError, AttributeError):
        return None
    finally:
        child.wait()


def measure_member(launcher, exe, dataset, src, rez, work, rounds, strace, judged, log, verbose):
    """One member out of the package ("-xr", with the default workers and with one) side by
    side with a listing of the whole package ("-lr"), taking turns as the other measures do.
    Returns the result line and whether the target was met (None: not judged)."""
    member, size = largest_file(src)
    out = os.path.join(work, "member-out")
    argv = {"xr": [exe, "-xr", rez, member, out + "/"], "xr1": [exe, "-xr", rez, member, out + "/"],
            "lr": [exe, "-lr", rez]}
    env = {"xr1": ONE_WORKER}
    console = os.path.join(work, "warmup-member.txt")
    text = {}
    for side in argv:
        remove(out)
        launcher.run(argv[side], console, env.get(side))
        with open(console, "rb") as f:
            text[side] = f.read()
        os.remove(console)
        expected = LISTED_MSG if side == "lr" else EXPORTED_MSG
        if expected not in text[side] or b"Program has failed." in text[side]:
            raise RuntimeError("member: %s did not succeed:\n%s" % (side, text[side][-600:].decode("latin-1")))
        if side != "lr":
            written = [os.path.relpath(os.path.join(d, n), out).replace(os.sep, "/")
                       for d, _, names in os.walk(out) for n in names]
            if written != [member] or not same_bytes(os.path.join(src, member), os.path.join(out, member)):
                raise RuntimeError("member: %s wrote %s, not %s as stored" % (side, written[:5], member))
    if text["xr"] != text["xr1"]:
        raise RuntimeError("member: the tool's console text differs with one worker")
    runs = {side: [] for side in argv}
    sides = tuple(argv)
    for i in range(rounds):
        for side in sides[i % len(sides):] + sides[:i % len(sides)]:
            remove(out)
            r = launcher.run(argv[side], env=env.get(side))
            runs[side].append(r)
            if verbose:
                log("    round %d %-5s %8.3f s  rss %7.1f MiB" % (i + 1, side, r.seconds, r.maxrss_mib))
    t = {side: median([r.seconds for r in runs[side]]) for side in sides}
    rss = max(r.maxrss_mib for r in runs["xr"])
    ratio = t["xr"] / t["lr"] if t["lr"] > 0 else float("inf")
    ratio1 = t["xr1"] / t["lr"] if t["lr"] > 0 else float("inf")
    directory = directory_bytes(text["lr"].decode("latin-1"))
    allowed = directory + size
    remove(out)
    counted = bytes_read_counted(argv["xr1"], env["xr1"])
    traced = None
    if strace:
        remove(out)
        traced = bytes_read_traced(strace, argv["xr1"], rez, os.path.join(work, "member-trace.txt"),
                                   env["xr1"])
    remove(out)
    misses = []
    target = MEMBER_TARGETS.get(dataset)
    if target is not None:
        if not ratio <= target:
            misses.append("lr>%g" % target)
        if not ratio1 <= target:
            misses.append("lr1>%g" % target)
        if traced is not None and (traced[0] > allowed or traced[2]):
            misses.append("read>%d" % allowed)
    if target is None:
        verdict_text, met = "-", None
    elif not judged:
        verdict_text, met = "- (scale)", None
    else:
        verdict_text, met = ("yes" if not misses else "NO " + ",".join(misses)), not misses
    line = ("%-6s %-8s %8.4f %8.4f %8.4f %7.3f %7.3f %8.1f %10d %10d %10s %10s %10s  %s"
            % (dataset, "member", t["xr"], t["xr1"], t["lr"], ratio, ratio1, rss, directory, size,
               "?" if traced is None else traced[0], "?" if traced is None else traced[1],
               "?" if counted is None else counted, verdict_text))
    return line, member, met


def compare_trees(a, b):
    """Differences between two folder trees (names, kinds and file bytes); empty when equal."""
    problems = []
    for dirpath, dirnames, filenames in os.walk(a):
        rel = os.path.relpath(dirpath, a)
        other = os.path.normpath(os.path.join(b, rel))
        if not os.path.isdir(other):
            problems.append("missing folder %s" % rel)
            dirnames[:] = []
            continue
        theirs = set(os.listdir(other))
        for name in sorted(set(dirnames) | set(filenames)):
            if name not in theirs:
                problems.append("missing %s" % os.path.join(rel, name))
        for name in sorted(theirs - set(dirnames) - set(filenames)):
            problems.append("extra %s" % os.path.join(rel, name))
        for name in filenames:
            pa, pb = os.path.join(dirpath, name), os.path.join(other, name)
            if name in theirs and not same_bytes(pa, pb):
                problems.append("contents differ: %s" % os.path.join(rel, name))
        if len(problems) > 20:
            break
    return problems


def same_bytes(pa, pb):
    if not os.path.isfile(pb) or os.path.getsize(pa) != os.path.getsize(pb):
        return False
    with open(pa, "rb") as fa, open(pb, "rb") as fb:
        while True:
            x, y = fa.read(4 * MiB), fb.read(4 * MiB)
            if x != y:
                return False
            if not x:
                return True


def machine_note():
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    tar_version = subprocess.run(["tar", "--version"], capture_output=True, text=True).stdout
    tar_version = tar_version.splitlines()[0] if tar_version else "?"
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return ("%s, %d cores, %.1f GiB, %s %s, %s, load %.2f %.2f %.2f"
            % (cpu, os.cpu_count() or 0, mem, platform.system(), platform.release(), tar_version,
               *os.getloadavg()))


def count_folders(src):
    return sum(len(dirnames) for _, dirnames, _ in os.walk(src))


def build_floor(build_dir):
    """Compiles floor.cpp into build_dir when the binary is missing or older than the source."""
    source = os.path.join(HERE, "floor.cpp")
    exe = os.path.join(build_dir, "rezfloor")
    layout = os.path.join(REPO, "archive", "REZFormat.h")
    newest = max(os.path.getmtime(source), os.path.getmtime(layout))
    if not os.path.exists(exe) or os.path.getmtime(exe) < newest:
        os.makedirs(build_dir, exist_ok=True)
        cxx = os.environ.get("CXX", "g++")
        subprocess.run([cxx, "-O2", "-std=c++17", "-I", REPO, "-o", exe, source], check=True)
    return exe


def build(build_dir):
    subprocess.run(["cmake", "-S", REPO, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DREZ_BUILD_TESTS=OFF"], check=True)
    subprocess.run(["cmake", "--build", build_dir, "--target", "rezpatcher", "-j2"], check=True)
    return os.path.join(build_dir, "rezpatcher")


def default_workers():
    """The tool's default number of workers here, by the tool's own rule."""
    setting = os.environ.get("REZ_WORKERS", "")
    if setting.isdigit() and int(setting) > 0:
        return min(int(setting), MAX_WORKERS)
    try:
        cores = len(os.sched_getaffinity(0))
    except AttributeError:
        cores = os.cpu_count() or 1
    return max(1, min(cores, MAX_WORKERS))


def verdict(dataset, measure, ratio_tar, ratio_tar1, ratio_floor, rss_mib, nodes, workers):
    """'yes', or 'NO' with what was missed: tar>T, tar1>T (tool1/tar), floor>T (the ratios),
    rss>L (MiB)."""
    target = TARGETS.get(dataset, {}).get(measure)
    if target is None:
        return "-", None
    misses = []
    if not ratio_tar <= target:
        misses.append("tar>%g" % target)
    if not ratio_tar1 < 1.0:
        misses.append("tar1>1")
    floor_target = FLOOR_TARGETS.get(dataset, {}).get(measure)
    if floor_target is not None and not ratio_floor <= floor_target:
        misses.append("floor>%g" % floor_target)
    if measure in ("pack", "extract"):
        limit = RSS_BASE_MIB + RSS_PER_WORKER_MIB * workers + RSS_PER_NODE * nodes / MiB
        if not rss_mib <= limit:
            misses.append("rss>%.1f" % limit)
    return ("yes" if not misses else "NO " + ",".join(misses)), not misses


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--exe", default=os.path.join(REPO, "build", "rezpatcher"),
                    help="the tool to measure (default: build/rezpatcher)")
    ap.add_argument("--build", action="store_true",
                    help="build Release into build-bench/ first and measure that")
    ap.add_argument("--build-dir", default=os.path.join(REPO, "build-bench"))
    ap.add_argument("--datasets", default="game,flat,big,tiny",
                    help="comma-separated, of game, flat, big, tiny (default: all)")
    ap.add_argument("--measures", default=",".join(MEASURES), help="comma-separated (default: all)")
    ap.add_argument("--rounds", type=int, default=5, help="timed rounds per side (default 5)")
    ap.add_argument("--scale", type=float, default=1.0,
                    help="dataset scale, for quick runs (targets are meant for 1)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--work", default="/dev/shm/rezbench",
                    help="datasets go to WORK/data, outputs to WORK/run (default %(default)s)")
    ap.add_argument("--no-verify", action="store_true",
                    help="skip the check that the tool's extraction equals the source tree")
    ap.add_argument("--keep", action="store_true", help="keep the archives and extracted trees")
    ap.add_argument("-v", "--verbose", action="store_true", help="print every round")
    ap.add_argument("--no-strace", action="store_true",
                    help="do not count system calls, even where strace is installed")
    args = ap.parse_args()

    datasets = [d for d in args.datasets.split(",") if d]
    measures = [m for m in args.measures.split(",") if m]
    for d in datasets:
        if d not in gen_dataset.DATASETS:
            ap.error("unknown dataset %r" % d)
    for m in measures:
        if m not in MEASURES:
            ap.error("unknown measure %r" % m)
    if any(m != "pack" for m in measures) and "pack" not in measures:
        ap.error("extract, list and member need the archives that pack writes")
    if args.rounds < 1:
        ap.error("--rounds must be at least 1")
    if shutil.which("tar") is None:
        sys.exit("GNU tar is needed")

    exe = build(args.build_dir) if args.build else os.path.abspath(args.exe)
    if not os.access(exe, os.X_OK):
        sys.exit("no executable at %s (build it, or pass --build or --exe)" % exe)
    floor_exe = build_floor(args.build_dir)
    launcher = Launcher()

    def log(msg):
        print(msg, file=sys.stderr, flush=True)

    print("machine: %s" % machine_note())
    print("tool: %s; floor: %s; %d rounds after one warm-up, taking turns; work folder %s"
          % (exe, floor_exe, args.rounds, args.work))
    floor = launcher.run(["true"]).maxrss_mib
    print("peak RSS floor of any program started by this runner (measured with true): %.1f MiB"
          % floor)
    judged = args.scale == 1.0
    if not judged:
        print("scale %g: the targets hold at scale 1 only; they are not judged here" % args.scale)
    strace = None if args.no_strace else shutil.which("strace")
    if not strace:
        print("system calls not counted: %s" % ("--no-strace" if args.no_strace else "strace is not installed"))
    workers = default_workers()
    print("workers: %d by default (the cores this process may use, at most %d); tool1 runs with 1"
          % (workers, MAX_WORKERS))
    header = ("%-6s %-8s %8s %8s %8s %8s %7s %7s %7s %9s %8s %8s %9s %9s  %s"
              % ("data", "measure", "tool s", "tool1 s", "tar s", "floor s", "/tar", "/floor",
                 "1/floor", "tool MiB", "tool1 MiB", "tar MiB", "floor MiB", "data MiB",
                 "target met"))
    lines, mismatches, missed, verified, call_lines, member_lines = [], [], [], [], [], []
    run_root = os.path.join(args.work, "run")
    for dataset in datasets:
        src, files, total = gen_dataset.generate(dataset, os.path.join(args.work, "data"),
                                                 args.scale, args.seed)
        data_mib = total / MiB
        nodes = files + count_folders(src)
        work = os.path.join(run_root, dataset)
        remove(work)
        os.makedirs(work)
        log("%s: %d files, %d folders, %.1f MiB" % (dataset, files, nodes - files, data_mib))
        for measure in measures:
            log("  %s ..." % measure)
            if measure == "member":
                try:
                    line, member, met = measure_member(launcher, exe, dataset, src,
                                                       os.path.join(work, "out.rez"), work, args.rounds,
                                                       strace, judged, log, args.verbose)
                except RuntimeError as e:
                    line, member, met = "%-6s %-8s failed: %s" % (dataset, measure, str(e).splitlines()[0]), "", False
                    log(str(e))
                member_lines.append((line, member))
                log(line)
                if met is False:
                    missed.append((dataset, measure))
                continue
            case = Case(measure, exe, floor_exe, src, work)
            try:
                runs = run_case(launcher, case, args.rounds, log, args.verbose)
            except RuntimeError as e:
                lines.append("%-6s %-8s failed: %s" % (dataset, measure, str(e).splitlines()[0]))
                log(str(e))
                missed.append((dataset, measure))
                if measure == "pack":
                    break
                continue
            t = {side: median([r.seconds for r in runs[side]]) for side in SIDES}
            rss = {side: max(r.maxrss_mib for r in runs[side]) for side in SIDES}
            ratio_tar = t["tool"] / t["tar"] if t["tar"] > 0 else float("inf")
            ratio_floor = t["tool"] / t["floor"] if t["floor"] > 0 else float("inf")
            ratio_one = t["tool1"] / t["floor"] if t["floor"] > 0 else float("inf")
            ratio_tar1 = t["tool1"] / t["tar"] if t["tar"] > 0 else float("inf")
            text, met = verdict(dataset, measure, ratio_tar, ratio_tar1, ratio_floor, rss["tool"],
                                nodes, workers)
            if not judged:
                text, met = "- (scale %g)" % args.scale, None
            if met is False:
                missed.append((dataset, measure))
            if strace:
                calls = {side: count_calls(strace, case, side, os.path.join(work, "strace.txt"))
                         for side in SIDES}
                call_lines.append("%-6s %-8s %s" % (dataset, measure, " ".join(
                    "%9s" % ("%.2f" % (calls[side] / max(files, 1)) if calls[side] is not None
                             else "?") for side in SIDES)))
                if measure == "extract":
                    calls = {side: count_calls(strace, case, side, os.path.join(work, "strace.txt"),
                                               fresh=False) for side in SIDES}
                    call_lines.append("%-6s %-8s %s" % (dataset, "again", " ".join(
                        "%9s" % ("%.2f" % (calls[side] / max(files, 1)) if calls[side] is not None
                                 else "?") for side in SIDES)))
            line = ("%-6s %-8s %8.3f %8.3f %8.3f %8.3f %7.3f %7.3f %7.3f %9.1f %8.1f %8.1f %9.1f %9.1f  %s"
                    % (dataset, measure, t["tool"], t["tool1"], t["tar"], t["floor"], ratio_tar,
                       ratio_floor, ratio_one, rss["tool"], rss["tool1"], rss["tar"], rss["floor"],
                       data_mib, text))
            lines.append(line)
            log(line)
            if args.verbose:
                log("    cpu median user/sys: " + ", ".join(
                    "%s %.3f/%.3f" % (side, median([r.user for r in runs[side]]),
                                      median([r.sys for r in runs[side]])) for side in SIDES))
            if args.no_verify:
                continue
            # The floor is a floor only if it wrote what the tool wrote.
            if measure == "pack":
                if not same_bytes(case.rez, case.floor_rez):
                    mismatches.append(("%s pack" % dataset, ["the floor's archive differs from the tool's"]))
                if not same_bytes(case.rez, case.rez1):
                    mismatches.append(("%s pack" % dataset, ["the tool's archive differs with one worker"]))
                verified.append("%s pack" % dataset)
            if measure == "extract":
                for side, tree in (("tool", case.rez_dir), ("tool1", case.rez1_dir),
                                   ("floor", case.floor_dir)):
                    problems = compare_trees(src, tree)
                    if problems:
                        mismatches.append(("%s extract (%s)" % (dataset, side), problems))
                verified.append("%s extract" % dataset)
        if not args.keep:
            remove(work)
    if not args.keep:
        try:
            os.rmdir(run_root)
        except OSError:
            pass

    launcher.close()
    print(header)
    for line in lines:
        print(line)
    print("(medians of wall seconds; /tar, /floor: tool's time over theirs; MiB: peak RSS of the"
          " child, highest over the rounds; targets: the two ratios, and for pack/extract RSS <="
          " %d MiB + %d MiB per worker + %d bytes per file or folder; tool1: the tool with one"
          " worker)" % (RSS_BASE_MIB, RSS_PER_WORKER_MIB, RSS_PER_NODE))
    if member_lines:
        print()
        print("one member out of the package (-xr, its largest file) beside a listing of the whole package (-lr):")
        print("%-6s %-8s %8s %8s %8s %7s %7s %8s %10s %10s %10s %10s %10s  %s"
              % ("data", "measure", "xr s", "xr1 s", "lr s", "xr/lr", "xr1/lr", "xr MiB", "dir B",
                 "member B", "read pkg B", "read all B", "rchar B", "target met"))
        for line, _ in member_lines:
            print(line)
        for line, member in member_lines:
            if member:
                print("  %s: %s" % (line.split()[0], member))
        print("(medians of wall seconds; xr1: one worker; dir B: the package's table of contents, its"
              " blocks and the header's two words; read pkg B / read all B: bytes one run with one"
              " worker read from the package / from any file, by its calls under strace -f -y;"
              " rchar B: all it read as /proc/PID/io counts; target: xr/lr and xr1/lr <= %s, read pkg"
              " <= dir + member, no mapping of the package)" % ", ".join(
                  "%s %g" % kv for kv in MEMBER_TARGETS.items()))
    if call_lines:
        print()
        print("system calls per file of the dataset (strace -f -c, one run each, outside the timing;"
              " again: an extraction over the one before):")
        print("%-6s %-8s %s" % ("data", "measure", " ".join("%9s" % side for side in SIDES)))
        for line in call_lines:
            print(line)
        print()
    for what, problems in mismatches:
        print("check %s: MISMATCH" % what)
        for p in problems[:20]:
            print("  " + p)
    if verified and not mismatches:
        print("checks: the floor's archives equal the tool's, and every extracted tree (tool's and"
              " floor's) equals its source (%s)" % ", ".join(verified))
    print("load at the end: %.2f %.2f %.2f" % os.getloadavg())
    if not judged:
        print("targets not judged: they hold at scale 1 only")
    elif missed:
        print("targets missed: " + ", ".join("%s %s" % m for m in missed))
    else:
        print("all targets met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
