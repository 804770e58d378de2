"""End-to-end cases of "-lr": listing REZ files, sound and damaged, what the
session holds afterwards, and a listing of an archive the tool just wrote."""

from e2elib import (already_read, case, duplicate_dir, extract_lines, list_held, list_rez, pack_lines,
                    printf, progress, read_error, session, wrong_id)
from rezlib import (Dir, File, cut_in_last_element, dir_element, file_element, header, listing, looped,
                    named_twice, pack, root, u32)


def not_opened(path):
    return printf("Error when trying to read REZ file:\n  %s\n\n" % path)


# A tree in the order a folder import gives it (names sorted by their bytes),
# so that packing it from disk must give exactly these bytes.
def game_tree():
    return root(File("Sound", "WAV", b"RIFF\0\0\0\0"), File("noext", "", b""),
                File("readme", "txt", b"hello\r\n"),
                Dir("gfx", File("tile", "pcx", b"\x0a\x05\x01" * 7), Dir("empty")),
                Dir("snd", File("loop", "wav", b"\xff" * 300)))


GAME = game_tree()
GAME_REZ = pack(GAME)
GAME_LISTING = listing(GAME)

OTHER = root(File("only", "dat", b"1234"))
OTHER_REZ = pack(OTHER)
OTHER_LISTING = listing(OTHER)

ONE_FILE = root(File("A", "WAV", b"abc"))
ONE_FILE_REZ = pack(ONE_FILE)
EMPTY_DIR = root(Dir("D"))
EMPTY_DIR_REZ = pack(EMPTY_DIR)
EMPTY = root()
EMPTY_REZ = pack(EMPTY)

CASES = [
    case("-lr of a packed tree lists every item with its place",
         ["-lr", "game.rez"], session(list_rez("game.rez", GAME_LISTING)),
         setup={"game.rez": GAME_REZ}, files={"game.rez": GAME_REZ}),

    case("-lr of the 218-byte example",
         ["-lr", "one.rez"], session(list_rez("one.rez", listing(ONE_FILE))),
         setup={"one.rez": ONE_FILE_REZ}),

    case("-lr of the 202-byte example",
         ["-lr", "d.rez"], session(list_rez("d.rez", listing(EMPTY_DIR))),
         setup={"d.rez": EMPTY_DIR_REZ}),

    case("-lr of an archive with an empty root",
         ["-lr", "e.rez"], session(list_rez("e.rez", 'Directory: "ROOT" Offset: 184 Length: 0\n')),
         setup={"e.rez": EMPTY_REZ}),

    case("-lr of a missing file, first command: heading, nothing listed",
         ["-lr", "missing.rez"], session(list_rez("missing.rez", "", not_opened("missing.rez")))),

    case("-lr of a folder counts as a file that does not open",
         ["-lr", "box.rez"], session(list_rez("box.rez", "", not_opened("box.rez"))),
         setup={"box.rez/": None}),

    case("-lr of a file that does not open keeps the tree held before",
         ["-lr", "a.rez", "-lr", "b.rez", "-l"],
         session(list_rez("a.rez", GAME_LISTING), list_rez("b.rez", "", not_opened("b.rez")),
                 list_held(GAME_LISTING)),
         setup={"a.rez": GAME_REZ}),

    case("-lr replaces the tree held before",
         ["-lr", "a.rez", "-lr", "b.rez", "-l"],
         session(list_rez("a.rez", GAME_LISTING), list_rez("b.rez", OTHER_LISTING),
                 list_held(OTHER_LISTING)),
         setup={"a.rez": GAME_REZ, "b.rez": OTHER_REZ}),

    case("-lr then -rd of a file that does not open: the view-only tree stays, nothing is written",
         ["-lr", "a.rez", "-rd", "missing.rez", "out{S}", "-l"],
         session(list_rez("a.rez", GAME_LISTING),
                 extract_lines("missing.rez", "out{S}", load_messages=not_opened("missing.rez")),
                 list_held(GAME_LISTING)),
         setup={"a.rez": GAME_REZ}, absent=["out"], trees={".": {"a.rez": GAME_REZ}}),
]

# Damaged archives: the listing shows what was read, after the reader's messages.

# Root block: a file, a subdirectory, the ID 2, a file never reached. The
# subdirectory's block is still read.
_sub = file_element(0, 0, "", "inner")
_head = file_element(0, 0, "txt", "first") + dir_element(184, len(_sub), "sub")
_root_at = 184 + len(_sub)
_root = _head + u32(2) + file_element(0, 0, "", "never")
CASES.append(case(
    "-lr of an archive with a wrong element ID",
    ["-lr", "bad.rez"],
    session(list_rez("bad.rez",
                     'Directory: "ROOT" Offset: %d Length: %d\n' % (_root_at, len(_root))
                     + '  File: "first.txt" Offset: 0 Length: 0\n'
                     + '  Directory: "sub" Offset: 184 Length: %d\n' % len(_sub)
                     + '    File: "inner" Offset: 0 Length: 0\n',
                     wrong_id(2, _root_at + len(_head)))),
    setup={"bad.rez": header(_root_at, len(_root)) + _sub + _root}))

# The game archive cut in the middle of its root block's last element.
_cut_rez, _last_element = cut_in_last_element(game_tree())
CASES.append(case(
    "-lr of a cut archive lists what stands before the cut",
    ["-lr", "cut.rez"],
    session(list_rez("cut.rez",
                     "".join(line + "\n" for line in GAME_LISTING.splitlines()
                             if not line.startswith(("  Directory: \"snd\"", "    File: \"loop"))),
                     read_error(_last_element))),
    setup={"cut.rez": _cut_rez}))

# Two subdirectories named alike: the second is passed over, its block (the
# ID 7, which would print a message) never read.
CASES.append(case(
    "-lr of an archive with a directory name twice",
    ["-lr", "dup.rez"],
    session(list_rez("dup.rez",
                     'Directory: "ROOT" Offset: 188 Length: %d\n' % (len(named_twice()) - 188)
                     + '  Directory: "d" Offset: 184 Length: 0\n',
                     duplicate_dir("d"))),
    setup={"dup.rez": named_twice()}))

# A subdirectory whose element points back at the root's block.
CASES.append(case(
    "-lr of an archive whose directories form a loop",
    ["-lr", "loop.rez"],
    session(list_rez("loop.rez",
                     'Directory: "ROOT" Offset: 205 Length: 20\n'
                     '  Directory: "sub" Offset: 184 Length: 21\n'
                     '    Directory: "loop" Offset: 205 Length: 20\n',
                     already_read("loop", 205))),
    setup={"loop.rez": looped()}))

# Listing reads no contents: a file whose bytes lie past the end is listed.
_far = file_element(1000, 50, "bin", "far")
CASES.append(case(
    "-lr lists a file whose contents lie past the end",
    ["-lr", "far.rez"],
    session(list_rez("far.rez",
                     'Directory: "ROOT" Offset: 184 Length: %d\n' % len(_far)
                     + '  File: "far.bin" Offset: 1000 Length: 50\n')),
    setup={"far.rez": header(184, len(_far)) + _far}))

# Places past 2 GiB are shown unsigned; the read past the end is reported.
CASES.append(case(
    "-lr of a root block past the end of the file",
    ["-lr", "high.rez"],
    session(list_rez("high.rez", 'Directory: "ROOT" Offset: 4294967280 Length: 32\n',
                     read_error(4294967280))),
    setup={"high.rez": header(0xFFFFFFF0, 32)}))

# The writer's bytes and its places: pack a folder, then list what was written.
_packed = game_tree()
_packed_rez = pack(_packed)
CASES.append(case(
    "-dr then -lr of the new archive, then -l: the places of the file just written",
    ["-dr", "in{S}", "out.rez", "-lr", "out.rez", "-l"],
    session(pack_lines("in{S}", "out.rez", save_output=progress()),
            list_rez("out.rez", listing(_packed)), list_held(listing(_packed))),
    setup={"in/": None, "in/Sound.WAV": b"RIFF\0\0\0\0", "in/noext": b"", "in/readme.txt": b"hello\r\n",
           "in/gfx/": None, "in/gfx/tile.pcx": b"\x0a\x05\x01" * 7, "in/gfx/empty/": None,
           "in/snd/": None, "in/snd/loop.wav": b"\xff" * 300},
    files={"out.rez": _packed_rez}))

# Enough entries that the duplicate tests go through the index, whose hash
# is keyed afresh by every run: two runs list and report alike.
_names = ["f%02d" % i for i in range(40)]
_order = _names + _names[::5]  # every fifth name again, after all of them
_dirs = ["d%02d" % i for i in range(12)]
_dir_order = _dirs + _dirs[::3]
_many_elements = b"".join(file_element(184, 0, "dat", n) for n in _order) + b"".join(
    dir_element(184, 0, n) for n in _dir_order)
_many_listing = ('Directory: "ROOT" Offset: 184 Length: %d\n' % len(_many_elements)
                 + "".join('  File: "%s.dat" Offset: 184 Length: 0\n' % n for n in _names)
                 + "".join('  Directory: "%s" Offset: 184 Length: 0\n' % n for n in _dirs))
_many_messages = ("".join("Trying to add file to CREZDir instance. It already has a file with the same "
                          "name: %s*dat\n\n" % n for n in _names[::5])
                  + "".join("Trying to add directory to CREZDir instance. It already has a directory "
                            "with the same name: %s\n\n" % n for n in _dirs[::3]))
for _run in (1, 2):
    CASES.append(case(
        "-lr of an archive with many entries and names twice, run %d" % _run,
        ["-lr", "many.rez"],
        session(list_rez("many.rez", _many_listing, _many_messages)),
        setup={"many.rez": header(184, len(_many_elements)) + _many_elements}))
