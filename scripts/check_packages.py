#!/usr/bin/env python3
"""Checks the release packages that scripts/package.sh left in a folder.

    check_packages.py DIST [--wine WINE64] [--wine32 WINE32]

DIST must hold exactly the four packages of the version in CMakeLists.txt.
Each package must hold exactly its members: the program (a static 32-bit or
64-bit Windows executable, or an x86-64 Linux one) and the two documents, as
in the sources (with CR LF line ends in the zips), the zips also the licence;
the Linux packages also the manual page, the changelog, the copyright file
and the bash completion, and a program without a .comment section. Then the Linux programs out
of the tar.gz and the .deb, and with --wine and --wine32 the Windows programs
out of their zips, each pack examples/ and extract the package again: the
banner must show the version, the extracted tree must equal examples/, and all
packages must be the same bytes.
"""
import argparse
import filecmp
import gzip
import io
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# What a static MinGW-w64 build may import: Windows itself, never the
# compiler's runtime DLLs.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(rezpatcher VERSION ([0-9.]+)", text).group(1)


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def same_members(package, listed_files, listed_folders, files):
    """The package holds exactly these files, and no folder but theirs.
    files: path -> expected bytes, or None for any contents."""
    folders = {str(p) for f in files for p in Path(f).parents if str(p) != "."}
    listed_folders = {f.rstrip("/") for f in listed_folders} - {"", "."}
    check(sorted(listed_files) == sorted(files),
          f"{package}: holds the files {sorted(listed_files)}, expected {sorted(files)}")
    check(listed_folders <= folders,
          f"{package}: holds the folders {sorted(listed_folders - folders)} too")


def pe_machine_and_dlls(data):
    """The machine field and the imported DLL names of a PE executable."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
        return None, []
    machine, sections, _, _, _, optional_size = struct.unpack_from("<HHIIIH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    import_rva = struct.unpack_from("<I", data, directories + 8)[0]
    table = optional + optional_size

    def offset(rva):
        for i in range(sections):
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} in no section")

    dlls = []
    entry = offset(import_rva) if import_rva else None
    while entry is not None:
        name_rva = struct.unpack_from("<I", data, entry + 12)[0]
        if name_rva == 0:
            break
        start = offset(name_rva)
        dlls.append(data[start:data.index(b"\0", start)].decode("ascii").lower())
        entry += 20
    return machine, dlls


def elf_is_x86_64(data):
    return data[:4] == b"\x7fELF" and data[4] == 2 and struct.unpack_from("<H", data, 18)[0] == 62


def elf_section_names(data):
    """The names of a 64-bit little-endian ELF file's sections."""
    shoff = struct.unpack_from("<Q", data, 0x28)[0]
    size, count, names_index = struct.unpack_from("<HHH", data, 0x3A)
    if not shoff or names_index >= count:
        return []
    names_at = struct.unpack_from("<Q", data, shoff + size * names_index + 0x18)[0]
    found = []
    for i in range(count):
        name = struct.unpack_from("<I", data, shoff + size * i)[0]
        found.append(data[names_at + name:data.index(b"\0", names_at + name)].decode("latin-1"))
    return found


def elf_is_dynamic(data):
    """True when the program has an interpreter (PT_INTERP), so it needs libraries."""
    phoff = struct.unpack_from("<Q", data, 0x20)[0]
    size, count = struct.unpack_from("<HH", data, 0x36)
    return any(struct.unpack_from("<I", data, phoff + size * i)[0] == 3 for i in range(count))


def check_zip(path, top, machine):
    readme = (ROOT / "README.md").read_bytes()
    layout = (ROOT / "docs/format.md").read_bytes()
    licence = (ROOT / "LICENSE").read_bytes()
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        files = {f"{top}/rezpatcher.exe": None, f"{top}/README.txt": crlf(readme),
                 f"{top}/format.txt": crlf(layout), f"{top}/LICENSE.txt": crlf(licence)}
        same_members(path.name, [n for n in names if not n.endswith("/")],
                     [n for n in names if n.endswith("/")], files)
        if not set(files) <= set(names):
            return
        for name, source in (("README.txt", readme), ("format.txt", layout), ("LICENSE.txt", licence)):
            data = z.read(f"{top}/{name}")
            check(b"\n" in data and data.count(b"\n") == data.count(b"\r\n"),
                  f"{path.name}: {name} has line ends other than CR LF")
            check(data == crlf(source), f"{path.name}: {name} is not its source with CR LF line ends")
        found, dlls = pe_machine_and_dlls(z.read(f"{top}/rezpatcher.exe"))
    check(found == machine,
          f"{path.name}: rezpatcher.exe is not for machine {machine:#x}: {found and hex(found)}")
    check(set(dlls) <= SYSTEM_DLLS, f"{path.name}: rezpatcher.exe needs {sorted(set(dlls) - SYSTEM_DLLS)}")


def check_tree(package, members, prefix):
    """The installed tree of the Linux packages, under prefix."""
    files = {f"{prefix}/bin/rezpatcher": None,
             f"{prefix}/share/doc/rezpatcher/README.md": (ROOT / "README.md").read_bytes(),
             f"{prefix}/share/doc/rezpatcher/format.md": (ROOT / "docs/format.md").read_bytes(),
             f"{prefix}/share/doc/rezpatcher/copyright": (ROOT / "packaging/copyright").read_bytes(),
             f"{prefix}/share/doc/rezpatcher/changelog.gz": (ROOT / "packaging/changelog").read_bytes(),
             f"{prefix}/share/man/man1/rezpatcher.1.gz": (ROOT / "docs/rezpatcher.1").read_bytes(),
             f"{prefix}/share/bash-completion/completions/rezpatcher":
                 (ROOT / "packaging/rezpatcher.bash-completion").read_bytes()}
    same_members(package, [m.name for m in members if not m.isdir()],
                 [m.name for m in members if m.isdir()], files)
    for member in members:
        if member.name in files and files[member.name] is not None:
            data = members.extractfile(member).read()
            if member.name.endswith(".gz"):
                data = gzip.decompress(data)
            check(data == files[member.name], f"{package}: {member.name} differs from its source")
    if f"{prefix}/bin/rezpatcher" not in members.getnames():
        return None
    program = members.getmember(f"{prefix}/bin/rezpatcher")
    check(program.mode & 0o777 == 0o755, f"{package}: bin/rezpatcher has mode {program.mode:o}")
    data = members.extractfile(program).read()
    check(elf_is_x86_64(data), f"{package}: bin/rezpatcher is not an x86-64 ELF program")
    check(".comment" not in elf_section_names(data), f"{package}: bin/rezpatcher has a .comment section")
    return data


def check_deb(path, version):
    fields = {}
    info = subprocess.run(["dpkg-deb", "--field", str(path)], capture_output=True, text=True,
                          check=True)
    for line in info.stdout.splitlines():
        key, _, value = line.partition(": ")
        fields[key] = value
    for key, value in (("Package", "rezpatcher"), ("Version", version), ("Architecture", "amd64"),
                       ("Recommends", "bash-completion")):
        check(fields.get(key) == value,
              f"{path.name}: {key} is {fields.get(key)!r}, expected {value!r}")
    tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(path)], capture_output=True,
                          check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(tree)) as members:
        # The data part names its members ./usr/...; strip the ./ for the comparison.
        for member in members.getmembers():
            member.name = member.name[2:] if member.name.startswith("./") else member.name
        program = check_tree(path.name, members, "usr")
    if program and elf_is_dynamic(program):
        check("libc6" in fields.get("Depends", ""),
              f"{path.name}: the program needs libraries, Depends is {fields.get('Depends')!r}")


def run(command, cwd, version, package, sep):
    """Runs the program: packs examples/ and extracts the package again.
    Folder paths end with the system's separator sep, as the tool expects."""
    shutil.copytree(ROOT / "examples", cwd / "examples")
    # git keeps no empty folder; the sample has one.
    (cwd / "examples/saves").mkdir(exist_ok=True)
    args = ["-dr", f"examples{sep}", "game.rez", "-rd", "game.rez", f"out{sep}"]
    try:
        done = subprocess.run(command + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120)
    except OSError as error:
        return check(False, f"{package}: the program cannot be run: {error}")
    out = done.stdout.decode("latin-1").replace("\r\n", "\n")
    if not check(done.returncode == 1, f"{package}: the program ended with status "
                 f"{done.returncode}, not 1; its output:\n{out}{done.stderr.decode('latin-1')}"):
        return None
    banner = f"\n ***       Borvik REZ Patcher v{version}       ***\n"
    check(out.startswith(banner), f"{package}: the banner does not show version {version}:\n{out}")
    for line in ("Program has successfully packed the directory!",
                 "Program has successfully exported REZ file!", "Session completed."):
        check(line in out.splitlines(), f"{package}: no line {line!r} in the output:\n{out}")
    if check((cwd / "out").is_dir(), f"{package}: nothing was extracted"):
        check(same_tree(filecmp.dircmp(cwd / "examples", cwd / "out")),
              f"{package}: the extracted tree differs from examples/")
    rez = cwd / "game.rez"
    return rez.read_bytes() if check(rez.is_file(), f"{package}: no package game.rez was written") else None


def same_tree(compare):
    if compare.left_only or compare.right_only or compare.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(compare.left, compare.right, compare.common_files,
                                           shallow=False)
    return not mismatch and not errors and all(same_tree(sub) for sub in compare.subdirs.values())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("dist", type=Path)
    parser.add_argument("--wine", help="the 64-bit Wine loader; without it the 64-bit program is not run")
    parser.add_argument("--wine32", help="the 32-bit Wine loader; without it the 32-bit program is not run")
    options = parser.parse_args()

    version = project_version()
    names = {"tgz": f"rezpatcher-{version}-linux-x86_64.tar.gz",
             "deb": f"rezpatcher_{version}_amd64.deb",
             "win64": f"rezpatcher-{version}-win64.zip",
             "win32": f"rezpatcher-{version}-win32.zip"}
    present = sorted(p.name for p in options.dist.iterdir())
    expected = sorted(names.values())
    if not check(present == expected, f"{options.dist} holds {present}, expected {expected}"):
        return report()

    check_zip(options.dist / names["win64"], f"rezpatcher-{version}-win64", 0x8664)
    check_zip(options.dist / names["win32"], f"rezpatcher-{version}-win32", 0x14C)
    with tarfile.open(options.dist / names["tgz"]) as members:
        check_tree(names["tgz"], members, names["tgz"][:-len(".tar.gz")])
    check_deb(options.dist / names["deb"], version)

    with tempfile.TemporaryDirectory(prefix="rez-packages-") as scratch:
        scratch = Path(scratch)
        with tarfile.open(options.dist / names["tgz"]) as members:
            members.extractall(scratch / "linux")
        linux = scratch / "linux" / names["tgz"][:-len(".tar.gz")] / "bin/rezpatcher"
        (scratch / "linux-run").mkdir()
        packed = run([str(linux)], scratch / "linux-run", version, names["tgz"], "/")
        # The .deb's program is a build of its own, linked to the system's libraries.
        tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(options.dist / names["deb"])],
                              capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tree)) as members:
            members.extractall(scratch / "deb")
        (scratch / "deb-run").mkdir()
        packed_deb = run([str(scratch / "deb/usr/bin/rezpatcher")], scratch / "deb-run", version,
                         names["deb"], "/")
        check(not packed or not packed_deb or packed == packed_deb,
              "the programs of the tar.gz and the .deb packed examples/ into different bytes")
        for flavour, loader in (("win64", options.wine), ("win32", options.wine32)):
            if not loader:
                continue
            with zipfile.ZipFile(options.dist / names[flavour]) as z:
                z.extractall(scratch / flavour)
            exe = scratch / flavour / f"rezpatcher-{version}-{flavour}" / "rezpatcher.exe"
            (scratch / f"{flavour}-run").mkdir()
            packed_windows = run([loader, str(exe)], scratch / f"{flavour}-run", version,
                                 names[flavour], "\\")
            check(not packed or not packed_windows or packed == packed_windows,
                  f"the Linux and the {flavour} Windows programs packed examples/ into different bytes")
    return report()


def report():
    for failure in failures:
        print("FAILED:", failure, file=sys.stderr)
    if not failures:
        print("The packages hold what they should, and their programs pack and extract examples/.")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
