// The files a run writes never replace a file it reads, nor each other.
// Paths are compared by the files they reach, so that another spelling, a
// symlink or a hard link of the same file is caught too.
#pragma once

#include <string>

#include "options.h"

namespace spindrift::render {

// Whether writing `written` would replace the file `read` (or, for two
// files to be written, whether both name one file). A path with no file yet
// is its directory's identity and its name.
bool same_file(const std::string& written, const std::string& read);

// Throws Failure(Exit::usage) naming both paths when OUT or the plot would
// replace IN, the automation file, the module or each other.
void refuse_overwrites(const Options& options);

}  // namespace spindrift::render
