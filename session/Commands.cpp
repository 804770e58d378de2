// The command table and its handlers. Each handler prints what it is about to
// do, calls the archive's operations (which report their own failures) and
// prints one closing line.
#include "Commands.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "archive/CREZ.h"
#include "archive/MemberPath.h"
#include "util/FolderPaths.h"
#include "util/Printable.h"

namespace {

// Before a command's long work: what it said so far reaches the file or pipe
// that standard output goes to, so a run stopped there still shows it.
void ShowSoFar()
{
    fflush(stdout);
}

void PackFolder(CREZ& rez, const char* folderPath, const char* rezPath)
{
    printf("Loading a directory %s ...\n\n", Printable(folderPath).c_str());
    ShowSoFar();
    if (!rez.LoadDirectory(PackingSource(folderPath), true, rezPath)) {
        puts("Program has failed.\n");
        return;
    }
    printf("Saving the REZ file to %s ...\n\n", Printable(rezPath).c_str());
    ShowSoFar();
    if (rez.SaveREZ(rezPath))
        puts("Program has successfully packed the directory!\n");
    else
        puts("Program has failed.\n");
}

void ExtractArchive(CREZ& rez, const char* rezPath, const char* folderPath)
{
    printf("Loading a REZ package %s ...\n\n", Printable(rezPath).c_str());
    ShowSoFar();
    if (!rez.LoadREZ(rezPath, true)) {
        puts("Program has failed.\n");
        return;
    }
    printf("Exporting the contents to %s ...\n\n", Printable(folderPath).c_str());
    ShowSoFar();
    // What the package's reading passed over was told then; the members it
    // could read are written all the same, and the verdict tells the loss.
    const bool exported = rez.SaveDirectory(ExtractionTarget(folderPath));
    if (exported && !rez.LoadPassedOver())
        puts("Program has successfully exported REZ file!\n");
    else
        puts("Program has failed.\n");
}

// The session keeps the tree it held until the patched package is written
// whole; then it holds that one.
void PatchArchive(CREZ& rez, const char* rezPath, const char* folderPath, const char* outputPath)
{
    printf("Loading a REZ package %s ...\n\n", Printable(rezPath).c_str());
    ShowSoFar();
    CREZ patched;
    // A package read only in part is not patched: the new one would lack
    // what was passed over, without a word.
    if (!patched.LoadREZ(rezPath, true) || patched.LoadPassedOver()) {
        puts("Program has failed.\n");
        return;
    }
    printf("Patching it with the directory %s ...\n\n", Printable(folderPath).c_str());
    ShowSoFar();
    if (!patched.PatchWith(PackingSource(folderPath), outputPath)) {
        puts("Program has failed.\n");
        return;
    }
    printf("Saving the REZ file to %s ...\n\n", Printable(outputPath).c_str());
    ShowSoFar();
    if (!patched.SaveREZ(outputPath)) {
        puts("Program has failed.\n");
        return;
    }
    rez.TakeOver(patched);
    puts("Program has successfully patched the REZ file!\n");
}

// The package is loaded whole, as -rd loads it, so that the session holds
// all of it; only the named members' contents are read, by the export.
void ExtractNamed(CREZ& rez, const char* rezPath, const char* memberPath, const char* folderPath)
{
    printf("Loading a REZ package %s ...\n\n", Printable(rezPath).c_str());
    ShowSoFar();
    if (!rez.LoadREZ(rezPath, true)) {
        puts("Program has failed.\n");
        return;
    }
    CREZ named;
    if (!named.HoldNamed(rez, MemberPath(memberPath))) {
        printf("No item of the REZ file matches:\n  %s\n\n", Printable(memberPath).c_str());
        puts("Program has failed.\n");
        return;
    }
    printf("Exporting %s to %s ...\n\n", Printable(memberPath).c_str(), Printable(folderPath).c_str());
    ShowSoFar();
    const bool exported = named.SaveDirectory(ExtractionTarget(folderPath));
    if (exported && !rez.LoadPassedOver())
        puts("Program has successfully exported REZ file!\n");
    else
        puts("Program has failed.\n");
}

// The heading comes even when the file does not open, then an empty listing.
void ListArchive(CREZ& rez, const char* rezPath)
{
    printf("Loading a REZ file: %s\n\n", Printable(rezPath).c_str());
    ShowSoFar();
    bool loaded = rez.LoadREZ(rezPath, false);
    printf("Listing a REZ file: %s\n\n", Printable(rezPath).c_str());
    if (loaded)
        rez.root->List(0);
    puts("\n\nListing completed.\n");
}

void ListSession(const CREZ& rez)
{
    if (!rez.root) {
        puts("Trying to use parameter \"-l\"\nA REZ package was not created/loaded. Use this parameter after a command \"-dr\"/\"-rd\"\n");
        return;
    }
    puts("Listing the contents of a REZ file: \n");
    rez.root->List(0);
    puts("\n\nListing complete.\n");
}

struct CommandRow {
    Command command;
    // Its line in the list of commands; null for a command that the list
    // leaves out, which its fixed text does not name.
    const char* usage;
};

// In the order of the list of commands; the rows without a line come after.
const CommandRow kCommands[] = {
    {{"-dr", 2, [](CREZ& rez, const char* const* p) { PackFolder(rez, p[0], p[1]); }},
     " -dr <directory path> <output REZ file>                  packs the entire directory into a single REZ file"},
    {{"-rd", 2, [](CREZ& rez, const char* const* p) { ExtractArchive(rez, p[0], p[1]); }},
     " -rd <REZ file> <output directory path>                  extracts the REZ file contents into a directory specified"},
    {{"-lr", 1, [](CREZ& rez, const char* const* p) { ListArchive(rez, p[0]); }},
     " -lr <REZ file>                                          lists the contents of the REZ file specified"},
    {{"-l", 0, [](CREZ& rez, const char* const*) { ListSession(rez); }},
     " -l                                                      lists the contents of the most recent REZ file created/loaded in a single session"},
    {{"-pr", 3, [](CREZ& rez, const char* const* p) { PatchArchive(rez, p[0], p[1], p[2]); }}, nullptr},
    {{"-xr", 3, [](CREZ& rez, const char* const* p) { ExtractNamed(rez, p[0], p[1], p[2]); }}, nullptr},
};

}  // namespace

const Command* FindCommand(const char* word)
{
    for (const CommandRow& row : kCommands)
        if (strcmp(row.command.word, word) == 0)
            return &row.command;
    return nullptr;
}

void PrintCommandList()
{
    puts("Available commands:");
    for (const CommandRow& row : kCommands)
        if (row.usage)
            puts(row.usage);
    puts("\nAll of these commands can be combined together. They will be executed one after another.");
    puts("\n");
}
