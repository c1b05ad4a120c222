// Unique temporary file names: <dir>/<first three letters of prefix>XXXX.tmp,
// XXXX being four upper-case hex digits. The file is created exclusively with
// mode 0600, so no other user can read or replace it.
#pragma once

#include <string>

namespace kelvane {

// The system's folder for temporary files: $TMPDIR when it names a folder,
// else "/tmp/"; on Windows the one GetTempPathW names, with "/" separators.
std::string SystemTempFolder();

// Creates the empty file and returns its name; an empty string when the
// folder is unusable or every number is taken (errno tells why).
std::string CreateTempFileName(const std::string& dir, const std::string& prefix);

// The permissions a new file created asking for `requested` gets: those
// less the umask. A file made under a temporary name and renamed into place
// is given them, so that it ends up as if it had been created under its own
// name.
unsigned NewFilePermissions(unsigned requested = 0666);

// The file a name stands for when it is written: the file a symbolic link
// names (also one not made yet), else the name itself. A file written under
// a temporary name and renamed into place then replaces what the link
// names, and the link stays.
std::string ThroughSymbolicLink(const std::string& name);

// A new file without a name in `folder`, open for reading and writing, that
// vanishes with its last descriptor: a killed run leaves nothing behind.
// Returns -1 (errno set) where the file system offers no such file.
int OpenUnnamedFile(const std::string& folder, unsigned mode);

// Gives the unnamed file open as `handle` a free name made from `pattern`
// (mkstemp's "...XXXXXX"). Returns the name, or an empty string with errno
// set.
std::string LinkUnnamedFile(int handle, const std::string& pattern);

}  // namespace kelvane
