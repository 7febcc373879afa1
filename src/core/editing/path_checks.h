#pragma once

#include <string>

namespace keelvault {

// Makes sure `folder` is a folder: an existing one, or one made now with
// every missing level. Empty on success; otherwise the reason, naming the
// part that is in the way or could not be made. One trailing '/' is ignored.
std::string ensureFolder(const std::string& folder);

// True when `path` names a regular file that can be opened for reading, or a
// file that does not exist yet and can be created. A file made for the test
// is removed again; an existing file is never opened for writing, so the
// test cannot damage it.
bool fileReadableOrCreatable(const std::string& path);

// The path with one '/' added unless it already ends in '/' (an empty path
// stays empty).
std::string withTrailingSeparator(const std::string& folder);

}  // namespace keelvault
