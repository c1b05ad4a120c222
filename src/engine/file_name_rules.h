// Rules for file names given by the user: the extension, the default output
// name, and the system's folder for temporary files. "/" separates folders.
#pragma once

#include <string>

namespace kelvane {

// The name without its extension (the part from the last "." on, provided
// no "/" or ":" follows that dot).
std::string StripFileExt(const std::string& name);

// The default output name: the name without its extension, "_fixed", and the
// extension when it is .zip or .exe in any letter case, else ".ZIP".
std::string GetFixedFileName(const std::string& name);

// True when the name's extension equals `extension` (with its dot), ignoring
// the letter case of a-z.
bool IsFileExt(const std::string& name, const std::string& extension);

// $TMPDIR when it names a folder, else "/tmp/", always with a trailing "/".
std::string GetTempDir();

}  // namespace kelvane
