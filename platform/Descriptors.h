// How many more files and folders the process may hold open at once, so
// that work spread over threads can be sized to fit where one thread fits.
#pragma once

#include <cstddef>

// No limit worth counting: more than any run holds.
constexpr size_t kDescriptorsPlenty = 4096;

// The descriptors the process may still open, at most kDescriptorsPlenty.
// Windows sets no such limit: always kDescriptorsPlenty there.
size_t DescriptorsFree();
