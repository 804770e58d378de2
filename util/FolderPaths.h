// Folder paths as the commands take them from the command line.
#pragma once

#include <string>

#include "platform/Names.h"

// The folder an extraction writes into: a path without a final separator
// still names the folder, so the separator is added ("out" becomes "out/"),
// and members go inside it rather than beside it. An empty path stays empty.
std::string ExtractionTarget(const std::string& typed, PathStyle style = kHostStyle);

// The folder a packing reads: a path without a final separator that names an
// existing folder (links followed) gets the separator. Any other path is the
// prefix it always was.
std::string PackingSource(const std::string& typed);
