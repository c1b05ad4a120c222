/*
 * Creates files under names not yet taken and settles which name and permissions a finished file
 * gets. A caller either creates a named file at once, or writes an unnamed one and links it to a
 * name when done. Failures to create or link come back as an empty string or -1, with errno
 * telling why.
 */
#include "platform/temp_file.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace kelvane {

#ifndef _WIN32
std::string SystemTempFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    struct stat st {};
    return tmpdir != nullptr && *tmpdir != '\0' && stat(tmpdir, &st) == 0 && S_ISDIR(st.st_mode) ? std::string(tmpdir)
                                                                                                : std::string("/tmp/");
}
#endif

std::string CreateTempFileName(const std::string& dir, const std::string& prefix) {
    std::string folder = dir.empty() ? std::string(".") : dir;
    if (folder.back() != '/') folder += '/';
    const std::string stem = folder + prefix.substr(0, 3);

    // Start at a random number so that concurrent programs rarely collide,
    // then walk all 65535 non-zero numbers once.
    std::random_device seed;
    const unsigned start = seed() % 0xFFFF;
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        // Wraps within 1 to 65535: a start of 65534 gives FFFF, then 0001.
        const unsigned unique = (start + i) % 0xFFFF + 1;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%04X.tmp", unique);
        const std::string name = stem + suffix;
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return name;
        }
        // A taken name moves on to the next number; another error ends the search with its errno
        // kept.
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

unsigned NewFilePermissions(unsigned requested) {
    // The umask can only be read by setting it.
    const mode_t mask = umask(0);
    // Put back at once, as the mask is the whole process's; with 022, 0666 gives 0644.
    umask(mask);
    return requested & ~mask;
}

std::string ThroughSymbolicLink(const std::string& name) {
    struct stat link {};
    if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return name;
    char resolved[PATH_MAX];
    if (realpath(name.c_str(), resolved) != nullptr) return resolved;
    // realpath fails when the target does not exist yet, so the link's own text is read, one level
    // deep.
    const ssize_t length = readlink(name.c_str(), resolved, sizeof resolved - 1);
    if (length <= 0) return name;
    const std::filesystem::path target(std::string(resolved, static_cast<size_t>(length)));
    // A relative target counts from the link's folder: /a/link to b gives /a/b.
    return (target.is_absolute() ? target : std::filesystem::path(name).parent_path() / target).string();
}

int OpenUnnamedFile(const std::string& folder, unsigned mode) {
    return open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

std::string LinkUnnamedFile(int handle, const std::string& pattern) {
    const std::string handlePath = "/proc/self/fd/" + std::to_string(handle);
    // mkstemp finds a free name; the link then takes it unless another
    // process did in between, which only costs another try.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // mkstemp overwrites the X's, so each try needs a fresh copy.
        std::string name = pattern;
        const int probe = mkstemp(name.data());
        if (probe < 0) return {};
        close(probe);
        unlink(name.c_str());
        // Following the /proc link gives the name to the open file, not to the link.
        if (linkat(AT_FDCWD, handlePath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

}  // namespace kelvane
