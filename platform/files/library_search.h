#pragma once
// Where the loader would look for a library given by bare file name, done
// here so that dlopen only ever sees an absolute path: the loader takes an
// empty element of LD_LIBRARY_PATH (or a relative one) as the working
// directory, which must never be searched.

#include <string>
#include <vector>

namespace platform::files {

// Absolute paths to try for `name`, in order: LD_LIBRARY_PATH as it is now,
// the folders the loader searches for this program (its run path and the
// system folders), then the loader's cache. Relative and empty elements are
// skipped, and so are files that do not exist.
std::vector<std::string> library_candidates(const std::string& name);

}  // namespace platform::files
