"""End-to-end cases of the names a package can give back: "-dr" fails on a
name that would come back changed (an extension cut to four characters, a
final dot dropped) or that "-rd" would refuse on this system, and packs every
other name so that "-rd" gives it back."""

from e2elib import S, case, extract_lines, list_held, list_rez, pack_lines, printf, progress, session
from rezlib import Dir, File, folder_setup, listing, pack, root

LONG_EXTENSION = ("A file's extension longer than four characters cannot be stored in a REZ "
                  "package:\n  %s\n\n")
FINAL_DOT = "A file name ending in a dot cannot be stored in a REZ package:\n  %s\n\n"
REFUSED = ("A name that the extraction would refuse cannot be stored in a REZ package:\n"
           "  %s\n\n")

HELD = root(File("k", "txt", b"kept"))
HELD_REZ = pack(HELD)


def refused(name, setup, message, shown, **fields):
    """A row: the tree under src/, the message with the path it names. The
    packing fails, writes nothing and keeps the tree held before."""
    return case("-dr refuses " + name,
                ["-lr", "k.rez", "-dr", "src" + S, "out.rez", "-l"],
                session(list_rez("k.rez", listing(HELD)),
                        pack_lines("src" + S, "out.rez", printf(message % ("src" + S + shown))),
                        list_held(listing(HELD))),
                setup=dict({"k.rez": HELD_REZ}, **{"src/" + path: data for path, data in setup.items()}),
                absent=["out.rez"], **fields)


def given_back(name, tree, **fields):
    """A row: the tree packs, and extracts into the same tree."""
    return case("-dr packs and -rd gives back " + name,
                ["-dr", "src" + S, "a.rez", "-rd", "a.rez", "out" + S],
                session(pack_lines("src" + S, "a.rez", save_output=progress()),
                        extract_lines("a.rez", "out" + S, save_output=progress())),
                setup=folder_setup(tree, "src/"),
                files={"a.rez": pack(tree)}, same_tree=[("out", "src")], **fields)


CASES = [
    # The type field holds four characters: the rest would be cut, and two
    # files could become one name.
    refused("an extension of six characters", {"notes.backup": b"n"}, LONG_EXTENSION, "notes.backup"),
    case("-dr refuses two extensions that would both be cut to one, naming both",
         ["-lr", "k.rez", "-dr", "src" + S, "out.rez", "-l"],
         session(list_rez("k.rez", listing(HELD)),
                 pack_lines("src" + S, "out.rez", printf(LONG_EXTENSION % ("src" + S + "n.backup")) +
                            printf(LONG_EXTENSION % ("src" + S + "n.zzckup"))),
                 list_held(listing(HELD))),
         setup={"k.rez": HELD_REZ, "src/n.backup": b"1", "src/n.zzckup": b"2"},
         absent=["out.rez"]),
    refused("a file that would be cut to the name of a folder beside it",
            {"x.bcde/f.txt": b"f", "x.zbcde": b"z"}, LONG_EXTENSION, "x.zbcde"),
    refused("a long extension deep down, after the folders before it",
            {"a/ok.txt": b"a", "b/c/deep.extension": b"d"}, LONG_EXTENSION,
            "b" + S + "c" + S + "deep.extension"),
    # The dot is stored only before an extension. Wine lists such a name as
    # it stands on the disk below it.
    refused("a file name ending in a dot, beside a folder of the name without it",
            {"x.": b"dot", "x/": None}, FINAL_DOT, "x."),
    # A backslash is a name byte on POSIX, a separator where the package goes.
    refused("a file name holding a backslash", {"a\\b.txt": b"b"}, REFUSED, "a\\b.txt",
            posix_only=True),
    refused("a folder name holding a backslash", {"a\\b/c.txt": b"c"}, REFUSED, "a\\b",
            posix_only=True),
    # Windows maps such names to devices or drops the final dot.
    refused("a device name on Windows", {"con.txt": b"c"}, REFUSED, "con.txt", windows_only=True),
    refused("a folder name ending in a dot on Windows", {"x./f.txt": b"f"}, REFUSED, "x.",
            windows_only=True),

    # Every such name is told, in the order the packing meets them (a
    # folder's sub-folders before its own files), and only then it fails.
    case("-dr names every name that would not come back, in two folders, then fails",
         ["-lr", "k.rez", "-dr", "src" + S, "out.rez", "-l"],
         session(list_rez("k.rez", listing(HELD)),
                 pack_lines("src" + S, "out.rez",
                            printf(LONG_EXTENSION % ("src" + S + "a" + S + "long.markdown")) +
                            printf(FINAL_DOT % ("src" + S + "a" + S + "z.")) +
                            printf(LONG_EXTENSION % ("src" + S + ".gitignore")) +
                            printf(LONG_EXTENSION % ("src" + S + "notes.backup"))),
                 list_held(listing(HELD))),
         setup={"k.rez": HELD_REZ, "src/a/long.markdown": b"l", "src/a/ok.txt": b"o", "src/a/z.": b"z",
                "src/.gitignore": b"g", "src/b.txt": b"b", "src/notes.backup": b"n"},
         absent=["out.rez"]),

    given_back("names with dots, four-character and empty extensions",
               # In byte order, as the packing takes them.
               root(File("", "cfg", b"1"), File("README", "", b"2"), File("a", "abcd", b"3"),
                    File("a.b", "c", b"4"), Dir("folder.longext", File("in", "txt", b"5")))),
    given_back("names that are devices or end in a dot on Windows only",
               root(File("con", "txt", b"c"), Dir("x.", File("f", "txt", b"f"))), posix_only=True),
]
