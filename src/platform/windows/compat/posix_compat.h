// The POSIX calls the layers above the platform make, for the Windows build.
// Every source of that build includes this header first (the build adds it
// with -include), so the engine, the streams and the readers keep their one
// spelling of file work. What mingw-w64's C runtime lacks is declared here
// and written in posix_compat.cpp against the UTF-16 file API; the runtime's
// own calls that take a file name (open, stat, unlink, rename, chmod, mkdir)
// are redirected there by the linker (--wrap), because the runtime reads a
// name in the ANSI code page, and our names are UTF-8.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

// stat goes through posix_compat.cpp too. The runtime's is reached through
// its import table, where the linker cannot redirect it, so the name itself
// is taken over: `struct stat` is the runtime's 64-bit record, and fstat
// (the runtime's _fstat64) still takes it.
#undef stat
#define stat kelvane_stat
struct kelvane_stat : _stat64 {};
int kelvane_stat(const char* name, struct kelvane_stat* st);

// Handles are never inherited by a started program: the runtime's
// no-inherit flag is the close-on-exec of Windows.
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif

// Reparse points (symbolic links and junctions) are what lstat reports as
// links: a path through one may lead anywhere.
#ifndef S_IFLNK
#define S_IFLNK 0xA000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
#endif

// Files without a name do not exist on Windows: open refuses this flag
// (EOPNOTSUPP), and callers take a named temporary file instead.
#define O_TMPFILE 0x400000
#define O_DIRECTORY 0x200000

// Creating with O_EXCL never goes through an existing link on Windows.
#define O_NOFOLLOW 0

#ifndef S_ISSOCK
#define S_ISSOCK(m) 0
#endif

#define UTIME_OMIT ((1l << 30) - 2l)

#define AT_FDCWD (-100)
#define AT_SYMLINK_FOLLOW 0x400
#define RENAME_NOREPLACE 1u

#ifndef EOPNOTSUPP
#define EOPNOTSUPP 95
#endif

// Access advice: Windows reads ahead by itself; accepted and ignored.
#define POSIX_FADV_SEQUENTIAL 2
inline int posix_fadvise(int, off64_t, off64_t, int) { return 0; }

extern "C" {
// Positional transfers; the descriptor's position is left where it was.
ssize_t pread(int fd, void* buffer, size_t count, off64_t offset);
ssize_t pwrite(int fd, const void* buffer, size_t count, off64_t offset);
// Creates a free name from the template's trailing XXXXXX, exclusively.
int mkostemp(char* pattern, int flags);
// Windows keeps no permission bits: both succeed and change nothing.
int fchmod(int fd, mode_t mode);
// stat without following a final reparse point.
int lstat(const char* name, struct stat* st);
// Names of an open handle cannot be added on Windows: -1 with EOPNOTSUPP.
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
// rename, refusing an existing target with RENAME_NOREPLACE (EEXIST).
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
char* realpath(const char* name, char* resolved);
ssize_t readlink(const char* name, char* buffer, size_t size);
int fsync(int fd);
// Sets the modification time (times[1]); an access time is not kept.
int futimens(int fd, const struct timespec times[2]);
// Links are never made on Windows (they need privileges, and could lead
// out of a folder): -1 with EPERM.
int symlink(const char* text, const char* name);
}

// mkdir as POSIX has it (mingw's takes no mode); the mode is ignored.
int mkdir(const char* name, mode_t mode);

