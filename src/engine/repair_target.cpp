#include "engine/repair_target.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/exceptions.h"
#include "platform/temp_file.h"

namespace kelvane {

namespace {

// Small entries' records and data go to the file together; copies of big
// entries (1 MiB chunks) go straight through.
constexpr size_t kGatheredWrites = 256 << 10;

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

// The repaired archive is the damaged one's replacement: it is as private as
// that was, masked by the umask as any new file is.
mode_t ModeFor(const std::string& sourceName) {
    struct stat st {};
    return stat(sourceName.c_str(), &st) == 0 ? NewFilePermissions(st.st_mode & 0777) : NewFilePermissions();
}

std::string TempPattern(const std::string& finalName) {
    return FolderOf(finalName) + "/." + BaseOf(finalName) + ".XXXXXX";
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
    const mode_t mode = ModeFor(sourceName);
    // A file without a name, where the system offers one, leaves nothing
    // behind even when the run is killed; it gets a name only in Commit.
    int fd = open(FolderOf(finalName_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) {
        std::string pattern = TempPattern(finalName_);
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) throw EFCreateError(displayName_, errno);
        fchmod(fd, mode);
        tempName_ = pattern;
    }
    stream_ = std::make_unique<TFileStream64>(TFileHandle(fd), displayName_);
    stream_->GatherWrites(kGatheredWrites);
}

std::string TRepairTarget::Folder() const { return FolderOf(finalName_); }

TRepairTarget::~TRepairTarget() {
    stream_.reset();
    if (!tempName_.empty()) unlink(tempName_.c_str());
}

void TRepairTarget::Commit() {
    stream_->Flush();
    if (tempName_.empty()) {
        // Link the unnamed file under a fresh name, then move that over the target.
        const std::string handlePath = "/proc/self/fd/" + std::to_string(stream_->Handle());
        for (int attempt = 0; tempName_.empty(); ++attempt) {
            std::string pattern = TempPattern(finalName_);
            const int probe = mkstemp(pattern.data());
            if (probe < 0) throw EFCreateError(displayName_, errno);
            close(probe);
            unlink(pattern.c_str());
            if (linkat(AT_FDCWD, handlePath.c_str(), AT_FDCWD, pattern.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                tempName_ = pattern;
            } else if (errno != EEXIST || attempt > 100) {
                throw EFCreateError(displayName_, errno);
            }
        }
    }
    stream_.reset();
    if (std::rename(tempName_.c_str(), finalName_.c_str()) != 0) throw EFCreateError(displayName_, errno);
    tempName_.clear();
}

}  // namespace kelvane
