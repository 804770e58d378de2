"""End-to-end cases of "-rd" of damaged REZ files: the reader tells what it
passes over, every member it could read is written all the same, and the
command ends with the failed line, since the folder lacks what was left out.
("-lr" of such files, which ends as ever, is in cases_lr.py.)"""

from e2elib import (S, already_read, case, duplicate_dir, extract_lines, printf, progress,
                    read_error, session, wrong_id)
from rezlib import (Dir, File, cut_in_last_element, dir_element, file_element, folder_setup, header,
                    looped, named_twice, nested, pack, root, u32)

OUT = "out" + S


def extracted_in_part(rez, messages):
    """Output of "-rd rez out/" that writes the whole tree as read."""
    return session(extract_lines(rez, OUT, messages, save_output=progress(), ok=False))


def tree_of(top):
    return {path: data for path, data in folder_setup(top, "").items() if path}


# The cut falls inside the element of "lost": its folder is never named.
CUT_REZ, CUT_AT = cut_in_last_element(root(File("a", "txt", b"alpha"), Dir("kept", File("b", "bin", b"beta")),
                                           Dir("lost", File("c", "dat", b"gamma"))))

# "a" and "b" share one block of seven files (the seven share one content).
# Reading it twice passes the package's size, 185 bytes into b's reading:
# five elements of 32 bytes fit, the sixth does not.
SHARED_DATA = b"K"
SHARED_BLOCK = b"".join(file_element(184, len(SHARED_DATA), "txt", "f%d" % i) for i in range(7))
assert len(SHARED_BLOCK) == 7 * 32
SHARED_AT = 184 + len(SHARED_DATA)
OVERLAP_ROOT = (file_element(184, len(SHARED_DATA), "txt", "keep") + dir_element(SHARED_AT, len(SHARED_BLOCK), "a")
                + dir_element(SHARED_AT, len(SHARED_BLOCK), "b"))
OVERLAP_REZ = (header(SHARED_AT + len(SHARED_BLOCK), len(OVERLAP_ROOT)) + SHARED_DATA + SHARED_BLOCK
               + OVERLAP_ROOT)
OVERLAP_STOP = SHARED_AT + 5 * 32

# A file on the 256th level is read; the folder below it is named, its block
# (holding another file) passed over.
DEEP = nested(256, File("a", "txt", b"at level 256"), Dir("d", File("b", "txt", b"too deep")))
DEEP_REZ = pack(DEEP)
_deepest = DEEP
while _deepest.dirs:
    _deepest = _deepest.dirs[0]
DEEP_WRITTEN = tree_of(nested(256, File("a", "txt", b"at level 256"), Dir("d")))

OUTSIDE_ROOT = file_element(184, 6, "txt", "in") + file_element(9999, 4, "bin", "far")
OUTSIDE_REZ = header(190, len(OUTSIDE_ROOT)) + b"inside" + OUTSIDE_ROOT

# The first of two files named alike is kept.
TWICE_ROOT = file_element(184, 3, "txt", "a") + file_element(187, 3, "txt", "a")
TWICE_REZ = header(190, len(TWICE_ROOT)) + b"onetwo" + TWICE_ROOT

WRONG_ID_HEAD = file_element(184, 5, "txt", "a")
WRONG_ID_ROOT = WRONG_ID_HEAD + u32(2) + file_element(184, 5, "txt", "never")
WRONG_ID_REZ = header(189, len(WRONG_ID_ROOT)) + b"alpha" + WRONG_ID_ROOT

SOUND = root(File("s", "txt", b"sound"))
SOUND_REZ = pack(SOUND)

CASES = [
    case("-rd of a cut package writes what stands before the cut and fails",
         ["-rd", "cut.rez", OUT], extracted_in_part("cut.rez", read_error(CUT_AT)),
         setup={"cut.rez": CUT_REZ},
         trees={"out": {"a.txt": b"alpha", "kept/": None, "kept/b.bin": b"beta"}}),

    case("-rd of a package whose blocks overlap writes what was read before the overlap and fails",
         ["-rd", "o.rez", OUT],
         extracted_in_part("o.rez", printf(
             "Directory blocks of REZ file overlap, canceling reading of the remaining directories.\n"
             "  Offset: %d\n\n" % OVERLAP_STOP)),
         setup={"o.rez": OVERLAP_REZ},
         trees={"out": dict({"keep.txt": SHARED_DATA, "a/": None, "b/": None},
                            **{"a/f%d.txt" % i: SHARED_DATA for i in range(7)},
                            **{"b/f%d.txt" % i: SHARED_DATA for i in range(5)})}),

    case("-rd of a package whose directories form a loop writes the folders named and fails",
         ["-rd", "loop.rez", OUT], extracted_in_part("loop.rez", already_read("loop", 205)),
         setup={"loop.rez": looped()}, trees={"out": {"sub/": None, "sub/loop/": None}}),

    case("-rd of a package nested too deeply writes 257 levels, the last empty, and fails",
         ["-rd", "deep.rez", OUT],
         extracted_in_part("deep.rez", printf(
             "Directories are nested too deeply, passing over the directory:\n"
             "  d   Offset: %d\n\n" % _deepest.offset)),
         setup={"deep.rez": DEEP_REZ}, trees={"out": DEEP_WRITTEN}),

    case("-rd of a package with a file outside it writes the others and fails",
         ["-rd", "far.rez", OUT],
         extracted_in_part("far.rez", printf(
             "File contents lie outside REZ file, passing over the file:\n"
             "  far.bin   Offset: 9999   Length: 4\n\n")),
         setup={"far.rez": OUTSIDE_REZ}, trees={"out": {"in.txt": b"inside"}}),

    case("-rd of a package naming a file twice writes the first and fails",
         ["-rd", "twice.rez", OUT],
         extracted_in_part("twice.rez", printf(
             "Trying to add file to CREZDir instance. It already has a file with the same name: a*txt\n\n")),
         setup={"twice.rez": TWICE_REZ}, trees={"out": {"a.txt": b"one"}}),

    case("-rd of a package naming a directory twice writes the first and fails",
         ["-rd", "dup.rez", OUT], extracted_in_part("dup.rez", duplicate_dir("d")),
         setup={"dup.rez": named_twice()}, trees={"out": {"d/": None}}),

    case("-rd of a package with a wrong element ID writes what stands before it and fails",
         ["-rd", "id.rez", OUT],
         extracted_in_part("id.rez", wrong_id(2, 189 + len(WRONG_ID_HEAD))),
         setup={"id.rez": WRONG_ID_REZ}, trees={"out": {"a.txt": b"alpha"}}),

    # What one package lacked is not held against the next.
    case("-rd of a damaged package, then of a sound one: the second succeeds",
         ["-rd", "cut.rez", OUT, "-rd", "sound.rez", "two" + S],
         session(extract_lines("cut.rez", OUT, read_error(CUT_AT), save_output=progress(), ok=False),
                 extract_lines("sound.rez", "two" + S, save_output=progress())),
         setup={"cut.rez": CUT_REZ, "sound.rez": SOUND_REZ},
         trees={"out": {"a.txt": b"alpha", "kept/": None, "kept/b.bin": b"beta"},
                "two": tree_of(SOUND)}),
]
