// Handles have no per-process limit a run could reach.
#include "platform/Descriptors.h"

size_t DescriptorsFree() { return kDescriptorsPlenty; }
