// Points between two steps of an extraction where a test may act as another
// process could, or the system as it might, to show what happens then.
// Unset outside the tests.
#pragma once

#include <string>

namespace seams {

// A folder below the target was just made (or found), and is not open yet.
extern void (*afterFolderMade)(const std::string& name);
// A member file is about to be made in a folder that is open.
extern void (*beforeMemberMade)(const std::string& name);
// True: the folder listing interface cannot be made, as when the system
// cannot give it.
extern bool listingInterfaceRefused;

}  // namespace seams
