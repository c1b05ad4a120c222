// Unique temporary file names: <dir>/<first three letters of prefix>XXXX.tmp,
// XXXX being four upper-case hex digits. The file is created exclusively with
// mode 0600, so no other user can read or replace it.
#pragma once

#include <string>

namespace kelvane {

// Creates the empty file and returns its name; an empty string when the
// folder is unusable or every number is taken (errno tells why).
std::string CreateTempFileName(const std::string& dir, const std::string& prefix);

// The permissions a new file created asking for `requested` gets: those
// less the umask. A file made under a temporary name and renamed into place
// is given them, so that it ends up as if it had been created under its own
// name.
unsigned NewFilePermissions(unsigned requested = 0666);

}  // namespace kelvane
