#!/usr/bin/env python3
"""End-to-end runner: starts the real executable in a fresh temporary folder
for every case of every cases_*.py beside this file, and compares its whole
standard output and the files it leaves with what the case expects.

Usage:
  run_e2e.py --exe PATH [--emulator CMD...] [--windows] [-k NAME] [--cases FILE]
             [--keep] [--list]

  --exe PATH         the tool to run (made absolute)
  --emulator CMD...  a command to run it under, e.g. /usr/lib/wine/wine64
  --windows          the tool is a Windows build: {S} is a backslash, any
                     pause prompt is accepted, CR LF in its output counts as LF
  -k NAME            only cases whose name contains NAME (may be repeated)
  --cases FILE       only the table cases_FILE.py (may be repeated)
  --keep             keep every case's folder (failed ones are always kept)

Python 3 standard library only. The case format is described in README.md
beside this file; the helpers for writing cases are in e2elib.py (texts of
the session, the case constructor) and rezlib.py (crafting REZ archives).
"""

import argparse
import array
import difflib
import fcntl
import fnmatch
import importlib.util
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from e2elib import CASE_KEYS  # noqa: E402

NATIVE_PAUSE = "Press any key to continue . . . \n"
DEFAULT_TIMEOUT = 60
# Wine reports a crash as 3 or 5, not as a signal: only the tool's own 1 passes.
EXPECTED_STATUS = 1
# A Windows program ended by Ctrl+C: STATUS_CONTROL_C_EXIT (0xC000013A), of
# which Wine passes on the low byte.
WINDOWS_CTRL_C_STATUS = 0x3A
# Under Wine a process that Ctrl+C ends is gone within a second; one still
# there this long after is held by Wine itself (see wine_failure).
WINE_CTRL_C_WAIT = 20
# The user and group an "unprivileged" case runs as when the runner is root.
NOBODY = 65534


def load_tables(names):
    cases = []
    seen = {}
    for path in sorted(HERE.glob("cases_*.py")):
        table = path.stem[len("cases_"):]
        if names and table not in names:
            continue
        module_spec = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(module_spec)
        module_spec.loader.exec_module(module)
        for record in module.CASES:
            extra = set(record) - CASE_KEYS
            if extra or not {"name", "args", "stdout"} <= set(record):
                raise SystemExit("%s: malformed case %r" % (path.name, record.get("name")))
            if record["name"] in seen:
                raise SystemExit("case name %r in both %s and %s"
                                 % (record["name"], seen[record["name"]], path.name))
            seen[record["name"]] = path.name
            cases.append((table, record))
    return cases


def as_bytes(value):
    if value is None:
        return b""
    return value.encode("latin-1") if isinstance(value, str) else bytes(value)


def make_setup(work, setup):
    for rel, content in setup.items():
        target = work / rel
        if rel.endswith("/"):
            target.mkdir(parents=True, exist_ok=True)
        else:
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(as_bytes(content))


def snapshot(top):
    """Every folder (as "path/") and file (as bytes) below top; symbolic links
    as ("link", target). Paths relative to top, with "/"."""
    tree = {}
    for folder, dirs, files in os.walk(top):
        base = Path(folder).relative_to(top)
        for name in dirs + files:
            path = Path(folder) / name
            rel = (base / name).as_posix()
            if path.is_symlink():
                tree[rel] = ("link", os.readlink(path))
            elif path.is_dir():
                tree[rel + "/"] = None
            elif path.is_file():
                tree[rel] = path.read_bytes()
            else:
                tree[rel] = ("special",)
    return tree


def expected_tree(entries):
    tree = {}
    for rel, content in entries.items():
        rel = rel.lstrip("/")
        if rel.endswith("/"):
            tree[rel] = None
        else:
            # A tuple is what snapshot() makes of a link or a special file.
            tree[rel] = content if isinstance(content, tuple) else as_bytes(content)
        # The folders on the way exist too.
        parts = rel.rstrip("/").split("/")
        for i in range(1, len(parts)):
            tree["/".join(parts[:i]) + "/"] = None
    tree.pop("/", None)
    return tree


def compare_trees(label, want, got):
    problems = []
    for rel in sorted(set(want) | set(got)):
        if rel not in got:
            problems.append("%s: %s missing" % (label, rel))
        elif rel not in want:
            problems.append("%s: %s not expected" % (label, rel))
        elif want[rel] != got[rel]:
            problems.append("%s: %s differs: want %s, got %s"
                            % (label, rel, short(want[rel]), short(got[rel])))
    return problems


def short(value):
    text = repr(value)
    return text if len(text) <= 120 else text[:117] + "..."


def expected_pattern(text, windows):
    """The expected output as a regular expression: {PAUSE} is the native
    prompt exactly, or under Windows any non-empty prompt with or without
    its line feed (Wine's command processor prints its own)."""
    pause = r"[^\n]+?\n?" if windows else re.escape(NATIVE_PAUSE)
    pieces = text.split("{PAUSE}")
    return re.compile(pause.join(re.escape(p) for p in pieces), re.DOTALL)


def show_diff(want, got):
    lines = difflib.unified_diff([repr(x) for x in want.splitlines(True)],
                                 [repr(x) for x in got.splitlines(True)],
                                 "expected", "actual", lineterm="", n=2)
    return "\n".join("    " + line for line in lines)


def pipe_with_room(room):
    """A pipe of one page, filled but for room bytes: a write beyond them
    blocks until the reading end is read, which the runner never does."""
    reader, writer = os.pipe()
    fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 1)  # rounded up to one page
    capacity = fcntl.fcntl(writer, fcntl.F_GETPIPE_SZ)
    if room > capacity:
        raise SystemExit("a pipe of %d bytes cannot leave room for %d" % (capacity, room))
    os.write(writer, b"\0" * (capacity - room))
    return reader, writer, capacity - room


def read_after(reader, skip):
    """What the tool wrote into the pipe, after the first skip bytes."""
    os.set_blocking(reader, False)
    data = b""
    try:
        while True:
            piece = os.read(reader, 65536)
            if not piece:
                break
            data += piece
    except BlockingIOError:
        pass
    return data[skip:]


def holds_unnamed_file(proc, work):
    """Whether the process holds open a file of the work folder that has no
    name there (on Linux a temporary file made without one)."""
    fds = "/proc/%d/fd" % proc.pid
    try:
        names = os.listdir(fds)
    except OSError:
        return False
    for name in names:
        try:
            target = os.readlink(os.path.join(fds, name))
        except OSError:
            continue
        if target.endswith(" (deleted)") and os.path.dirname(target) == str(work.resolve()):
            return True
    return False


def holds_open(proc, work, pattern):
    """Whether the process holds open a file or folder of the work folder
    whose path there matches pattern (Linux)."""
    fds = "/proc/%d/fd" % proc.pid
    try:
        names = os.listdir(fds)
    except OSError:
        return False
    top = str(work.resolve()) + os.sep
    for name in names:
        try:
            target = os.readlink(os.path.join(fds, name))
        except OSError:
            continue
        if target.startswith(top) and fnmatch.fnmatchcase(target[len(top):], pattern):
            return True
    return False


def pipe_bytes(reader):
    """How many bytes wait in a pipe."""
    count = array.array("i", [0])
    fcntl.ioctl(reader, termios.FIONREAD, count)
    return count[0]


def wait_for_path(proc, work, pattern, reader, full, deadline, opened=False):
    """Waits until a path matching pattern exists in the work folder, or the
    tool holds it open without a name, and (when full is given) the tool has
    filled its output pipe to full bytes; with opened, until the tool holds
    open a path matching pattern while it makes no file yet (a load, before
    any save or export). Returns the problems: none when it appeared."""
    def met():
        if opened:
            return (holds_open(proc, work, pattern) and not holds_unnamed_file(proc, work)
                    and not any(work.glob("*.tmp")))
        return ((any(work.glob(pattern)) or holds_unnamed_file(proc, work))
                and (full is None or pipe_bytes(reader) >= full))
    while not met():
        if proc.poll() is not None:
            return ["the tool ended before %s appeared" % pattern]
        if time.monotonic() > deadline:
            return ["%s did not appear in time" % pattern]
        time.sleep(0.001)  # the case's window may be a few tens of milliseconds
    return []


def expected_status(case, windows):
    """The tool's own 1, or for a run cut short by a signal the end by that
    signal; under Wine, SIGINT is Ctrl+C and the status that of its end,
    while the other signals end Wine's process without a word to the tool."""
    how = case["interrupt"][1] if case.get("interrupt") else "close"
    if how == "close":
        return EXPECTED_STATUS
    if windows and how == "SIGINT":
        return WINDOWS_CTRL_C_STATUS
    return -getattr(signal, how)


def in_child(closed, memory_limit, descriptor_limit=None):
    """What the child does before the tool starts: close the standard streams
    a case runs without, limit the address space it may take, for cases
    that make memory run out, and the files it may hold open. None when
    there is nothing to do."""
    if not closed and not memory_limit and not descriptor_limit:
        return None

    def prepare():
        for number in closed or ():
            os.close(number)
        if memory_limit:
            resource.setrlimit(resource.RLIMIT_AS, (memory_limit, memory_limit))
        if descriptor_limit:
            hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptor_limit, hard))
    return prepare


def remove_tree(top):
    def retry(func, path, _info):
        # A case may have taken rights away from a folder; give them back.
        try:
            os.chmod(os.path.dirname(path), stat.S_IRWXU)
            os.chmod(path, stat.S_IRWXU)
        except OSError:
            pass
        func(path)
    shutil.rmtree(top, onerror=retry)


def unprivileged_prefix():
    """The command prefix that runs the tool as an unprivileged user: none
    when the runner is not root; None when root and setpriv is missing."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if not setpriv:
        return None
    return [setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


def hand_over(base, casedir, work):
    """Lets the unprivileged user into the case folder and gives it
    everything in it, rights as the setup left them."""
    for folder in (base, casedir):
        os.chmod(folder, 0o711)
    for folder, dirs, files in os.walk(work):
        for name in dirs + files:
            os.lchown(os.path.join(folder, name), NOBODY, NOBODY)
    os.lchown(work, NOBODY, NOBODY)


def run_case(case, args, base):
    """Runs one case; returns its problems (none when it passes) and its folder."""
    sep = "\\" if args.windows else "/"
    casedir = Path(tempfile.mkdtemp(prefix="case-", dir=base))
    work = casedir / "work"
    work.mkdir()
    make_setup(work, case.get("setup", {}))
    if case.get("setup_fn"):
        case["setup_fn"](work)
    before = {}
    for _x, y in case.get("same_tree", []):
        before[y] = snapshot(work / y)

    prefix = []
    if case.get("unprivileged"):
        prefix = unprivileged_prefix()
        if prefix:
            hand_over(base, casedir, work)
    command = (prefix + list(args.emulator) + [args.exe]
               + [a.replace("{S}", sep) for a in case["args"]])
    out_path, err_path = casedir / "stdout", casedir / "stderr"
    timeout = case.get("timeout", DEFAULT_TIMEOUT)
    deadline = time.monotonic() + timeout
    closed = case.get("closed_streams")
    interrupt = case.get("interrupt")
    to_file = bool(case.get("output_to_file"))
    problems = []
    ctrl_c_sent = False
    want = case["stdout"].replace("{S}", sep)
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        # Files, not pipes: Wine's helpers may keep a pipe open after the tool
        # ends. An interrupted case's output goes into a pipe with room for
        # exactly the expected text, so that the tool blocks at its next write.
        reader = writer = None
        filler = 0
        if interrupt and not to_file:
            room = len(want.replace("\n", "\r\n" if args.windows else "\n").encode("latin-1"))
            reader, writer, filler = pipe_with_room(room)
        environment = dict(os.environ)
        environment.update(case.get("env", {}))
        proc = subprocess.Popen(command, cwd=work, stdin=subprocess.DEVNULL,
                                stdout=writer if writer is not None else out, stderr=err,
                                start_new_session=True, env=environment,
                                preexec_fn=in_child(closed, case.get("memory_limit"),
                                                    case.get("descriptor_limit")))
        if interrupt:
            if writer is not None:
                os.close(writer)
            pattern, how = interrupt
            # A Windows program makes its temporary file, then marks it for
            # deletion: the tool blocked at its output is past both. Natively
            # the name (or the open unnamed file) is enough.
            full = filler + room if args.windows and not to_file else None
            waited = wait_for_path(proc, work, pattern, reader, full, deadline,
                                   opened=bool(case.get("when_open")))
            problems += waited
            if not waited and how == "close":
                os.close(reader)  # the reader goes away
                reader = None
            elif not waited:
                proc.send_signal(getattr(signal, how))
                ctrl_c_sent = args.windows and how == "SIGINT"
                if ctrl_c_sent:
                    deadline = min(deadline, time.monotonic() + WINE_CTRL_C_WAIT)
                    timeout = WINE_CTRL_C_WAIT
        try:
            status = proc.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            status = None
            problems.append("timed out after %d s" % timeout)
        if interrupt and args.windows and status is not None and interrupt[1] != "close":
            # Wine's server closes the handles of an ended process once it has
            # seen it go, a moment after its end: files deleted on their close
            # are waited for, up to the case's deadline.
            while any(work.glob(interrupt[0])) and time.monotonic() < deadline:
                time.sleep(0.01)
        if reader is not None:
            # The text before the block, or less of it if the tool held some back.
            out.write(read_after(reader, filler))
            os.close(reader)

    stdout = out_path.read_bytes().decode("latin-1")
    stderr = err_path.read_bytes().decode("latin-1")
    silent = not stdout and not stderr
    if args.windows:
        stdout = stdout.replace("\r\n", "\n")
    if status is not None and status != expected_status(case, args.windows):
        problems.append("exit status %d, expected %d" % (status, expected_status(case, args.windows)))
    status_problems = len(problems)
    # Natively nothing but the expected text may reach standard error
    # (sanitizer reports land there); under an emulator it carries the
    # emulator's own chatter besides.
    want_err = case.get("stderr", "")
    if args.emulator:
        stderr = stderr.replace("\r\n", "\n")
        if want_err not in stderr:
            problems.append("standard error lacks:\n    " + want_err.rstrip())
    elif stderr != want_err:
        problems.append("standard error is not the expected text:\n" + show_diff(want_err, stderr))

    if interrupt and to_file:
        # Everything printed before the long work began was written out
        # before it, whatever the tool printed later.
        if not stdout.startswith(want):
            problems.append("standard output does not begin with the expected text:\n"
                            + show_diff(want, stdout))
    elif interrupt:
        if not want.startswith(stdout):
            problems.append("standard output is not the start of the expected text:\n"
                            + show_diff(want, stdout))
    elif not expected_pattern(want, args.windows).fullmatch(stdout):
        problems.append("standard output differs:\n"
                        + show_diff(want.replace("{PAUSE}", NATIVE_PAUSE), stdout))

    for rel, content in case.get("files", {}).items():
        target = work / rel
        if rel.endswith("/"):
            if not target.is_dir():
                problems.append("folder %s missing" % rel)
        elif not target.is_file():
            problems.append("file %s missing" % rel)
        elif target.read_bytes() != as_bytes(content):
            problems.append("file %s differs: want %s, got %s"
                            % (rel, short(as_bytes(content)), short(target.read_bytes())))
    for rel in case.get("absent", []):
        if os.path.lexists(work / rel):
            problems.append("%s exists, should not" % rel)
    for top, entries in case.get("trees", {}).items():
        if not (work / top).is_dir():
            problems.append("folder %s missing" % top)
        else:
            problems += compare_trees(top, expected_tree(entries), snapshot(work / top))
    for x, y in case.get("same_tree", []):
        if not (work / x).is_dir():
            problems.append("folder %s missing" % x)
        else:
            problems += compare_trees("%s vs %s" % (x, y), before[y], snapshot(work / x))

    again = wine_failure(args.windows, status, silent, want != "" or 1 in (closed or []),
                         ctrl_c_sent, len(problems) > status_problems)
    return problems, casedir, again


def wine_failure(windows, status, silent, prints, ctrl_c_sent, more_than_status):
    """Why a failed run under Wine says nothing of the tool and is run once
    more, or None.

    Now and then a Wine process under load ends at once, before the program
    has printed anything (prints: the tool prints something in every such
    case, or its standard output is closed and nothing can show). And
    ending a process from the thread that runs its Ctrl+C handler may hang
    Wine itself (a thread waits for ever on a lock inside its
    NtTerminateProcess) or crash it (SIGSEGV): when every file is as it must
    be and only that end went wrong (status None: the run was stopped), the
    tool did its part."""
    if not windows:
        return None
    if status is not None and silent and prints:
        return "Wine ended the tool before it printed anything"
    if ctrl_c_sent and (status is None or status == -signal.SIGSEGV) and not more_than_status:
        return "Wine hung or crashed ending the process after Ctrl+C, every file as it must be"
    return None


def sanitized(exe):
    # Linked statically the runtime's name is in the file; linked as a shared
    # library (GCC's default) only the calls into it are.
    with open(exe, "rb") as f:
        data = f.read()
    return any(mark in data for mark in (b"AddressSanitizer", b"__asan_init", b"ThreadSanitizer",
                                         b"__tsan_init"))


def skip_reason(case, args):
    windows = args.windows
    if case.get("memory_limit"):
        # The sanitizers and an emulator reserve far more address space than
        # the limit: the case says nothing about the tool there.
        if windows or args.emulator:
            return "memory limit, native only"
        if args.sanitized:
            return "memory limit, not under a sanitizer"
    if case.get("descriptor_limit"):
        if windows or args.emulator:
            return "descriptor limit, native only"
        # Their checks open descriptors of their own (a pipe to test whether
        # memory can be read), which a limit set for the tool alone denies.
        if args.sanitized:
            return "descriptor limit, not under a sanitizer"
    if case.get("unprivileged"):
        if windows:
            return "unprivileged user, not under Wine"
        if unprivileged_prefix() is None:
            return "running as root without setpriv to drop to an unprivileged user"
    if windows and case.get("posix_only"):
        return "posix only"
    if windows and case.get("setup_fn"):
        return "special setup, posix only"
    if not windows and case.get("windows_only"):
        return "windows only"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", nargs="+", default=[])
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("-k", dest="names", action="append", default=[])
    parser.add_argument("--cases", dest="tables", action="append", default=[])
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--list", action="store_true", help="list the cases and stop")
    args = parser.parse_args()
    args.exe = os.path.abspath(args.exe)

    cases = load_tables(set(args.tables))
    if args.names:
        cases = [(t, c) for t, c in cases if any(n in c["name"] for n in args.names)]
    if args.list:
        for table, case in cases:
            print("%s: %s" % (table, case["name"]))
        return 0
    if not cases:
        print("no cases selected")
        return 1
    if not os.path.isfile(args.exe):
        print("no executable at %s" % args.exe)
        return 1

    args.sanitized = sanitized(args.exe)
    base = Path(tempfile.mkdtemp(prefix="rez-e2e-"))
    failed = skipped = 0
    for table, case in cases:
        reason = skip_reason(case, args)
        if reason:
            skipped += 1
            print("skip  %s (%s)" % (case["name"], reason))
            continue
        problems, casedir, again = run_case(case, args, base)
        if problems and again:
            print("again %s (%s: %s; kept in %s)"
                  % (case["name"], again, "; ".join(problems), casedir))
            problems, casedir, _ = run_case(case, args, base)
        if problems:
            failed += 1
            print("FAIL  %s [%s]" % (case["name"], table))
            for problem in problems:
                print("  " + problem)
            print("  kept in %s" % casedir)
        elif args.keep:
            print("ok    %s (kept in %s)" % (case["name"], casedir))
        else:
            print("ok    %s" % case["name"])
            remove_tree(casedir)
    if not any(base.iterdir()):
        base.rmdir()
    ran = len(cases) - skipped
    print("\n%d passed, %d failed, %d skipped" % (ran - failed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
