// Folder listings over the system's own file search, in wide characters, the
// names handed out in the ANSI code page.
#include "platform/FolderListing.h"

#include <windows.h>

#include "WidePath.h"

namespace {

bool IsDots(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

class Search {
public:
    explicit Search(HANDLE handle) : handle_(handle) {}
    ~Search()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            FindClose(handle_);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

void ListFolderEntries(const std::string& wildcard, KindListing* folders, KindListing* files)
{
    auto ended = [&](ListingOutcome outcome) {
        // A kind that met a name it cannot hold keeps that outcome.
        for (KindListing* kind : {folders, files})
            if (kind->outcome != ListingOutcome::Unnamable)
                kind->outcome = outcome;
    };
    WIN32_FIND_DATAW found;
    Search search(FindFirstFileW(WidePath(wildcard).c_str(), &found));
    if (search.get() == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:  // the folder is there, nothing in it matches
        case ERROR_NO_MORE_FILES:
            return ended(ListingOutcome::Listed);
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_NAME:
            return ended(ListingOutcome::Missing);
        default:
            return ended(ListingOutcome::Unreadable);
        }
    }
    do {
        if (IsDots(found.cFileName))
            continue;
        // A link to a folder carries the folder attribute as well.
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        KindListing* kind = isFolder ? folders : files;
        if (kind->outcome == ListingOutcome::Unnamable)
            continue;
        std::string name;
        // A name the code page cannot hold would come back with "?" in it:
        // a different name, or none that can be opened.
        if (!NarrowName(found.cFileName, &name)) {
            kind->outcome = ListingOutcome::Unnamable;
            kind->problemName = name;
            continue;
        }
        kind->names.push_back(std::move(name));
    } while (FindNextFileW(search.get(), &found));
    ended(GetLastError() == ERROR_NO_MORE_FILES ? ListingOutcome::Listed : ListingOutcome::Unreadable);
}
