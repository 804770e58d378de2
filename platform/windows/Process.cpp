// Standard streams on Windows: nothing to fill.
#include "platform/Process.h"

// Files are opened as system handles, which never take the place of a
// standard stream, and the C runtime keeps the slot of a stream the process
// was started without marked as open (on no handle), so a later open of its
// own cannot take that number either: writes to such a stream just fail.
void OpenNullForClosedStandardStreams() {}
