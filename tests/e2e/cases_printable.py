"""End-to-end cases of names and paths that hold control bytes: wherever the
tool prints one (a listing line, a message naming a path, a path it was
given), each byte 0x01-0x1F and 0x7F is shown as a backslash and three octal
digits, so that a name cannot move the cursor, retitle the terminal or forge
a line of output; every other byte is printed as it is. Names on disk and in
packages stay as they are."""

from e2elib import (S, case, extract_lines, list_held, list_rez, pack_lines, printf, progress,
                    session, unknown)
from rezlib import Dir, File, folder_setup, file_element, header, listing, pack, root

# One name per class of byte: the escapes, the line breaks, the lowest and
# highest control bytes, DEL; and bytes that stay: a quote, a backslash, a
# letter outside ASCII.
NAMED = root(
    File(b"esc\x1b]0;title\x07", "txt", b"1"),
    File(b"line\nFile: \"fake", "", b"22"),
    File(b"cr\rbs\x08tab\t", "dat", b"333"),
    File(b"low\x01high\x1f", b"\x1bx", b"4"),
    File(b"del\x7f", "", b""),
    File(b"kept \"\\ \xe9", "txt", b"5"),
    Dir(b"dir\x1b[2J", File("inner", "bin", b"66")))
NAMED_REZ = pack(NAMED)
NAMED_LISTING = (
    'Directory: "ROOT" Offset: %d Length: %d\n' % (NAMED.offset, NAMED.length)
    + "".join('  File: "%s" Offset: %d Length: %d\n' % (shown, f.offset, f.length)
              for shown, f in zip([r"esc\033]0;title\007.txt", r'line\012File: "fake',
                                   r"cr\015bs\010tab\011.dat", r"low\001high\037.\033x",
                                   r"del\177", 'kept "\\ \xe9.txt'], NAMED.files))
    + '  Directory: "dir\\033[2J" Offset: %d Length: %d\n' % (NAMED.dirs[0].offset, NAMED.dirs[0].length)
    + '    File: "inner.bin" Offset: %d Length: %d\n' % (NAMED.dirs[0].files[0].offset,
                                                      NAMED.dirs[0].files[0].length))
assert listing(NAMED) != NAMED_LISTING  # the escapes are the point

# Names the extraction passes over as unsafe (a backslash), with a control
# byte besides: the messages show it escaped.
UNSAFE = root(File(b"f\\\x07", "txt", b"1"), File("ok", "txt", b"ok"), Dir(b"d\\\x1b", File("in", "", b"2")))
UNSAFE_REZ = pack(UNSAFE)

# Names in the order packing gives them, none that packing refuses.
PACKABLE = root(File(b"a\x01b", "dat", b"1"), File(b"c\x1b[0m", "txt", b"22"), File(b"l\nf", "", b""),
                File(b"z\x7f", "", b"4"), Dir(b"d\x07ir", File(b"in\tner", "bin", b"55")))
PACKABLE_REZ = pack(PACKABLE)

# Two files of one name in one block: the reader's duplicate message names it.
DUPLICATE_BLOCK = (file_element(184, 0, "t\x1bx", "d\nup") + file_element(184, 0, "t\x1bx", "d\nup"))
DUPLICATE_REZ = header(184, len(DUPLICATE_BLOCK)) + DUPLICATE_BLOCK
# A file whose contents lie past the package's end.
OUTSIDE_BLOCK = file_element(9999, 4, "b\tn", "far\x1b")
OUTSIDE_REZ = header(184, len(OUTSIDE_BLOCK)) + OUTSIDE_BLOCK

CASES = [
    case("-lr and -l show control bytes of names as octal escapes",
         ["-lr", "n.rez", "-l"],
         session(list_rez("n.rez", NAMED_LISTING), list_held(NAMED_LISTING)),
         setup={"n.rez": NAMED_REZ}),
    case("a word that is no command is shown with its control bytes escaped",
         ["-x\x1b[2J\x7f"], session(unknown(r"-x\033[2J\177"))),
    case("-lr of a missing package names it escaped, in every line",
         ["-lr", "miss\x1bing.rez"],
         session(list_rez(r"miss\033ing.rez", messages=printf(
             "Error when trying to read REZ file:\n  miss\\033ing.rez\n\n")))),
    case("the reader's duplicate message shows the name escaped",
         ["-lr", "d.rez"],
         session(list_rez("d.rez", 'Directory: "ROOT" Offset: 184 Length: %d\n'
                          '  File: "d\\012up.t\\033x" Offset: 184 Length: 0\n' % len(DUPLICATE_BLOCK),
                          printf("Trying to add file to CREZDir instance. It already has a file with "
                                 "the same name: d\\012up*t\\033x\n\n"))),
         setup={"d.rez": DUPLICATE_REZ}),
    case("-rd passes over a file outside the package, named escaped",
         ["-rd", "o.rez", "out" + S],
         session(extract_lines("o.rez", "out" + S, printf(
             "File contents lie outside REZ file, passing over the file:\n"
             "  far\\033.b\\011n   Offset: 9999   Length: 4\n\n"), save_output=progress(0), ok=False)),
         setup={"o.rez": OUTSIDE_REZ}, trees={"out": {}}),
    case("-rd names a file and a folder it passes over as unsafe escaped",
         ["-rd", "u.rez", "out" + S],
         session(extract_lines("u.rez", "out" + S, save_output=progress(
             printf("Skipping a file whose name is not safe to write:\n  out%sf\\\\007.txt\n\n" % S), 25,
             printf("Skipping a directory whose name is not safe to write:\n  out%sd\\\\033\n\n" % S), 12),
             ok=False)),
         setup={"u.rez": UNSAFE_REZ}, trees={"out": {"ok.txt": b"ok"}}),
    # On disk the names keep their bytes; the messages show them escaped.
    case("-dr and -rd of paths with control bytes write the names as they are",
         ["-dr", "s\trc" + S, "a\x1b.rez", "-rd", "a\x1b.rez", "o\nut" + S],
         session(pack_lines("s\\011rc" + S, "a\\033.rez", save_output=progress()),
                 extract_lines("a\\033.rez", "o\\012ut" + S, save_output=progress())),
         setup=folder_setup(PACKABLE, "s\trc/"),
         files={"a\x1b.rez": PACKABLE_REZ},
         trees={"o\nut": {k: v for k, v in folder_setup(PACKABLE, "").items() if k}},
         posix_only=True),
    case("-dr refuses a name with control bytes, shown escaped",
         ["-dr", "src" + S, "a.rez"],
         session(pack_lines("src" + S, "a.rez", printf(
             "A file's extension longer than four characters cannot be stored in a REZ package:\n"
             "  src/x\\033.backup\n\n"))),
         setup={"src/x\x1b.backup": b"x"}, absent=["a.rez"], posix_only=True),
]
