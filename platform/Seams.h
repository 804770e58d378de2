// Points between two steps of an extraction where a test may act as another
// process could, to show what happens when something changes there; and
// what a test may take away from the system. Null or false outside the tests.
#pragma once

#include <string>

namespace seams {

// A folder below the target was just made (or found), and is not open yet.
extern void (*afterFolderMade)(const std::string& name);
// A member file is about to be made in a folder that is open.
extern void (*beforeMemberMade)(const std::string& name);

// What some systems lack, so that the way around it runs here too: a file
// system that refuses unnamed files, and a system without /proc.
extern bool refuseUnnamedFiles;
extern bool noProcSelf;

}  // namespace seams
