#include "sfxarchive/entry_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/exceptions.h"

namespace kelvane {

namespace {

// Tries before giving up on finding an unused temporary name; each try
// draws a new random one, so only a folder that refuses every name ends it.
constexpr int kNameTries = 100;

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ".wrenlet-" and twelve random hex digits, in `folder`: hidden, and never
// the name of an entry a user would look for.
std::string TemporaryNameIn(const std::string& folder) {
    static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(getpid())};
    constexpr char kDigits[] = "0123456789abcdef";
    std::string name = folder + "/.wrenlet-";
    uint64_t bits = random();
    for (int i = 0; i < 12; ++i, bits >>= 4) name += kDigits[bits & 0x0F];
    return name;
}

// Makes something new at a fresh temporary name with `make` (which returns
// false with errno set); EEXIST draws another name.
template <class Make>
std::optional<std::string> MakeAtTemporaryName(const std::string& folder, Make make) {
    for (int i = 0; i < kNameTries; ++i) {
        std::string name = TemporaryNameIn(folder);
        if (make(name)) return name;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// Unnamed files are named through /proc; without it they could never be.
bool CanNameUnnamedFiles() {
    static const bool available = access("/proc/self/fd", X_OK) == 0;
    return available;
}

}  // namespace

mode_t PermissionsUnderUmask(mode_t mode) {
    // The umask can only be read by setting it, so it is read once: nothing
    // in this program changes it, and a million entries need not set it two
    // million times.
    static const mode_t mask = [] {
        const mode_t current = umask(0);
        umask(current);
        return current;
    }();
    return mode & 0777 & ~mask;
}

TEntryOutputFile::TEntryOutputFile(std::string target, uint64_t declaredSize)
    : target_(std::move(target)), declaredSize_(declaredSize) {
    // A file without a name costs no directory change until it is complete,
    // and nothing is left behind when the process dies. File systems that
    // cannot make one get a file of a temporary name instead.
    if (CanNameUnnamedFiles()) {
        fd_ = open(FolderOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) return;
    }
    const auto name = MakeAtTemporaryName(FolderOf(target_), [this](const std::string& candidate) {
        fd_ = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd_ >= 0;
    });
    if (!name) throw EFCreateError(target_, errno);
    temporary_ = *name;
}

TEntryOutputFile::~TEntryOutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

int32_t TEntryOutputFile::Read(void* buffer, int32_t count) {
    ssize_t got;
    do {
        got = read(fd_, buffer, static_cast<size_t>(count));
    } while (got < 0 && errno == EINTR);
    return got < 0 ? 0 : static_cast<int32_t>(got);
}

int32_t TEntryOutputFile::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    if (written_ + static_cast<uint64_t>(count) > declaredSize_) {
        throw EStreamError("Cannot write file " + target_, "the data runs past its stated size of " +
                                                               std::to_string(declaredSize_) + " bytes");
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t left = static_cast<size_t>(count);
    while (left > 0) {
        const ssize_t put = write(fd_, bytes, left);
        if (put < 0 && errno == EINTR) continue;
        // A write that takes nothing without an error would loop for ever:
        // the file system is full in all but name.
        if (put <= 0) throw EFWriteError(target_, put < 0 ? errno : ENOSPC);
        bytes += put;
        left -= static_cast<size_t>(put);
    }
    written_ += static_cast<uint64_t>(count);
    return count;
}

int64_t TEntryOutputFile::Seek(int64_t offset, uint16_t origin) {
    const int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
    return lseek(fd_, offset, whence);
}

std::string TEntryOutputFile::Head(size_t limit) {
    std::string text(limit, '\0');
    const ssize_t got = pread(fd_, text.data(), limit, 0);
    text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return text;
}

void TEntryOutputFile::Commit(std::optional<time_t> mtime, mode_t mode) {
    if (fchmod(fd_, mode) != 0) throw EFWriteError(target_, errno);
    if (mtime) {
        const timespec times[2] = {{0, UTIME_OMIT}, {*mtime, 0}};
        futimens(fd_, times);
    }
    if (temporary_.empty()) NameUnnamedFile();
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) throw EFWriteError(target_, errno);
    if (temporary_ != target_) RenameOverTarget(temporary_);
    committed_ = true;
}

// Where nothing has the target's name, the file takes it at once; else it
// takes a temporary name, to be renamed over whatever has the target's.
// Either name is removed again if the entry still fails.
void TEntryOutputFile::NameUnnamedFile() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const auto linkTo = [&self](const std::string& name) {
        return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (linkTo(target_)) {
        temporary_ = target_;
        return;
    }
    if (errno != EEXIST) throw EFCreateError(target_, errno);
    const auto name = MakeAtTemporaryName(FolderOf(target_), linkTo);
    if (!name) throw EFCreateError(target_, errno);
    temporary_ = *name;
}

bool TEntryOutputFile::CommitAsLink(const std::string& linkText) {
    const auto link = MakeAtTemporaryName(FolderOf(target_), [&linkText](const std::string& candidate) {
        return symlink(linkText.c_str(), candidate.c_str()) == 0;
    });
    if (!link) return false;
    try {
        RenameOverTarget(*link);
    } catch (...) {
        unlink(link->c_str());
        throw;
    }
    return true;
}

void TEntryOutputFile::RenameOverTarget(const std::string& from) {
    if (rename(from.c_str(), target_.c_str()) != 0) throw EFCreateError(target_, errno);
}

}  // namespace kelvane
