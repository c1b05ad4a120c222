#include "engine/repair_target.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/exceptions.h"
#include "platform/file_handle.h"

namespace kelvane {

namespace {

// Writing through a symbolic link replaces what it names, as writing to the
// link itself always did.
std::string ResolvedTarget(const std::string& name) {
    struct stat link {};
    if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return name;
    char resolved[PATH_MAX];
    return realpath(name.c_str(), resolved) != nullptr ? std::string(resolved) : name;
}

std::string FolderOf(const std::string& name) {
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string BaseOf(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// An existing target keeps its permissions; a new one gets what creating it
// would have given.
mode_t ModeFor(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) == 0) return st.st_mode & 0777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

TRepairTarget::TRepairTarget(const std::string& targetName, const std::string& sourceName)
    : finalName_(ResolvedTarget(targetName)), displayName_(targetName) {
    struct stat target {}, source {};
    if (stat(finalName_.c_str(), &target) == 0) {
        const bool sameFile = stat(sourceName.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
                              source.st_ino == target.st_ino;
        if (sameFile) throw EFCreateError(displayName_, EBUSY);
        // A folder, a device or a pipe must never be replaced by an archive.
        if (S_ISDIR(target.st_mode)) throw EFCreateError(displayName_, EISDIR);
        if (!S_ISREG(target.st_mode)) throw EFCreateError(displayName_, EINVAL);
    }
    std::string pattern = FolderOf(finalName_) + "/." + BaseOf(finalName_) + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw EFCreateError(displayName_, errno);
    fchmod(fd, ModeFor(finalName_));
    close(fd);
    tempName_ = pattern;
    try {
        stream_ = std::make_unique<TFileStream64>(tempName_, kCreateMode);
    } catch (...) {
        unlink(tempName_.c_str());
        throw;
    }
}

TRepairTarget::~TRepairTarget() {
    stream_.reset();
    if (!tempName_.empty()) unlink(tempName_.c_str());
}

void TRepairTarget::Commit() {
    stream_.reset();
    if (std::rename(tempName_.c_str(), finalName_.c_str()) != 0) throw EFCreateError(displayName_, errno);
    tempName_.clear();
}

}  // namespace kelvane
