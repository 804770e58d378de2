"""End-to-end cases of where contents come from and go to: extracting over
the archive being read (by its name, a hard link or a link), what stands in a
member's place in the target (links, FIFOs, files with other names), and a
command that runs out of memory."""

import os

from e2elib import (S, case, extract_lines, list_held, list_rez, pack_lines, printf, progress,
                    session)
from rezlib import File, listing, pack, root

# The member x.rez comes between two others: the one after it must still come
# from the archive as it was stored.
SELF = root(File("a", "txt", b"alpha"), File("x", "rez", b"the member, not the archive"),
            File("z", "txt", b"zulu, read after x.rez was written"))
SELF_REZ = pack(SELF)
SELF_FILES = {"a.txt": b"alpha", "x.rez": b"the member, not the archive",
              "z.txt": b"zulu, read after x.rez was written"}

VICTIM = b"a file outside the target"
PLAIN = root(File("a", "txt", b"alpha"), File("x", "rez", b"member"))
PLAIN_REZ = pack(PLAIN)


def hard_link_to_archive(work):
    os.link(work / "x.rez", work / "out" / "x.rez")


def link_to_archive(work):
    os.symlink("../x.rez", work / "out" / "x.rez")


def odd_entries(work):
    os.mkfifo(work / "out" / "a.txt")                       # would hang an open for writing
    os.symlink("../victim.txt", work / "out" / "x.rez")     # would write outside the target


def hard_link_to_victim(work):
    os.link(work / "victim.txt", work / "out" / "a.txt")    # would write into the victim's bytes


def many_long_names(work):
    # 60,000 names of 240 bytes: the tree alone needs far more than the limit.
    folder = work / "s"
    folder.mkdir()
    stem = "n" * 235
    for i in range(60000):
        with open(folder / ("%s%05d" % (stem, i)), "wb") as f:
            f.write(b"1\n")


OUT_OF_MEMORY = "Not enough memory to load the directory:\n  %s\n\n"
SMALL = root(File("k", "txt", b"kept"))
SMALL_REZ = pack(SMALL)  # also stores the places the listing shows

CASES = [
    case("-rd into the archive's own folder: a member named like the archive",
         ["-rd", "x.rez", "." + S],
         session(extract_lines("x.rez", "." + S, save_output=progress())),
         setup={"x.rez": SELF_REZ},
         trees={".": SELF_FILES}),

    case("-rd over a hard link to the archive: every member from the archive as stored",
         ["-rd", "x.rez", "out" + S],
         session(extract_lines("x.rez", "out" + S, save_output=progress())),
         setup={"x.rez": SELF_REZ, "out/": None}, setup_fn=hard_link_to_archive,
         trees={".": dict({"x.rez": SELF_REZ}, **{"out/" + k: v for k, v in SELF_FILES.items()})}),

    case("-rd over a link to the archive replaces the link",
         ["-rd", "x.rez", "out" + S],
         session(extract_lines("x.rez", "out" + S, save_output=progress())),
         setup={"x.rez": SELF_REZ, "out/": None}, setup_fn=link_to_archive,
         trees={".": dict({"x.rez": SELF_REZ}, **{"out/" + k: v for k, v in SELF_FILES.items()})}),

    case("-rd replaces a FIFO and a link to a file outside, never writing through them",
         ["-rd", "x.rez", "out" + S],
         session(extract_lines("x.rez", "out" + S, save_output=progress())),
         setup={"x.rez": PLAIN_REZ, "out/": None, "victim.txt": VICTIM}, setup_fn=odd_entries,
         timeout=20,
         trees={".": {"x.rez": PLAIN_REZ, "victim.txt": VICTIM,
                      "out/a.txt": b"alpha", "out/x.rez": b"member"}}),

    case("-rd gives a member with another file's storage a file of its own",
         ["-rd", "x.rez", "out" + S],
         session(extract_lines("x.rez", "out" + S, save_output=progress())),
         setup={"x.rez": PLAIN_REZ, "out/": None, "victim.txt": VICTIM},
         setup_fn=hard_link_to_victim,
         trees={".": {"x.rez": PLAIN_REZ, "victim.txt": VICTIM,
                      "out/a.txt": b"alpha", "out/x.rez": b"member"}}),

    case("-dr out of memory fails the command, keeps the tree held before and goes on",
         ["-lr", "k.rez", "-dr", "s" + S, "o" + S + "m.rez", "-l"],
         session(list_rez("k.rez", listing(SMALL)),
                 pack_lines("s" + S, "o" + S + "m.rez", printf(OUT_OF_MEMORY % ("s" + S))),
                 list_held(listing(SMALL))),
         setup={"k.rez": SMALL_REZ, "o/": None}, setup_fn=many_long_names,
         memory_limit=24 * 1024 * 1024, timeout=120,
         trees={"o": {}}),
]
