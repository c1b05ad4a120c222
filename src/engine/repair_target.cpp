#include "engine/repair_target.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_handle.h"
#include "platform/temp_file.h"

namespace kelvane {

namespace {

// Small entries' records and data go to the file together; copies of big
// entries (1 MiB chunks) go straight through.
constexpr size_t kGatheredWrites = 256 << 10;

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


// The stream of a trial: it keeps its length and position and drops every
// byte. Reading back what was written gives nothing.
class TDiscardStream64 : public TFileStream64 {
public:
    explicit TDiscardStream64(const std::string& displayName)
        : TFileStream64(TFileHandle(open("/dev/null", O_RDWR | O_CLOEXEC)), displayName) {}

    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override {
        if (count <= 0) return 0;
        at_ += count;
        end_ = std::max(end_, at_);
        return count;
    }
    int64_t Seek64(int64_t offset, uint16_t origin) override {
        const int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? at_ : end_;
        if (base + offset < 0) return -1;
        at_ = base + offset;
        return at_;
    }
    void SetSize64(int64_t newSize) override {
        end_ = newSize;
        at_ = newSize;
    }

private:
    int64_t at_ = 0;
    int64_t end_ = 0;
};

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

TRepairTarget::TRepairTarget(const std::string& targetName, const std::string& sourceName, const TOutputRules& rules,
                             const std::string& tempFolder)
    : rules_(rules), finalName_(ThroughSymbolicLink(targetName)), displayName_(targetName) {
    if (rules_.trial) {
        folder_ = tempFolder;
        stream_ = std::make_unique<TDiscardStream64>(displayName_);
        return;
    }
    if (rules_.streamTo >= 0) {
        CreateForStream(tempFolder);
    } else {
        CreateBeside(sourceName);
    }
    stream_->GatherWrites(kGatheredWrites);
}

void TRepairTarget::CreateBeside(const std::string& sourceName) {
    struct stat target {}, source {};
    if (stat(finalName_.c_str(), &target) == 0) {
        const bool sameFile = stat(sourceName.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
                              source.st_ino == target.st_ino;
        if (sameFile) throw EFCreateError(displayName_, EBUSY);
        // A folder, a device or a pipe must never be replaced by an archive.
        if (S_ISDIR(target.st_mode)) throw EFCreateError(displayName_, EISDIR);
        if (!S_ISREG(target.st_mode)) throw EFCreateError(displayName_, EINVAL);
    }
    folder_ = FolderOf(finalName_);
    const mode_t mode = ModeFor(sourceName);
    // A file without a name, where the system offers one, leaves nothing
    // behind even when the run is killed; it gets a name only in Commit.
    int fd = OpenUnnamedFile(folder_, mode);
    if (fd < 0) {
        std::string pattern = TempPattern(finalName_);
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) throw EFCreateError(displayName_, errno);
        fchmod(fd, mode);
        tempName_ = pattern;
    }
    stream_ = std::make_unique<TFileStream64>(TFileHandle(fd), displayName_);
}

void TRepairTarget::CreateForStream(const std::string& tempFolder) {
    folder_ = tempFolder;
    int fd = OpenUnnamedFile(tempFolder, 0600);
    if (fd < 0) {
        std::string pattern = WithSlash(tempFolder) + "TovikOutput.XXXXXX";
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) throw EFCreateError(displayName_, errno);
        unlink(pattern.c_str());  // open, it needs no name
    }
    stream_ = std::make_unique<TFileStream64>(TFileHandle(fd), displayName_);
}

std::string TRepairTarget::Folder() const { return folder_; }

TRepairTarget::~TRepairTarget() {
    stream_.reset();
    if (!tempName_.empty()) unlink(tempName_.c_str());
}

void TRepairTarget::Commit() {
    stream_->Flush();
    if (rules_.trial) return;
    if (rules_.streamTo >= 0) {
        CopyToStream();
        return;
    }
    if (tempName_.empty() && !rules_.keepExisting) LinkUnderFreeName();
    if (tempName_.empty()) {
        // Linking the unnamed file in takes the name only while it is free.
        const std::string handlePath = "/proc/self/fd/" + std::to_string(stream_->Handle());
        if (linkat(AT_FDCWD, handlePath.c_str(), AT_FDCWD, finalName_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            stream_.reset();
            return;
        }
        if (errno != EEXIST) throw EFCreateError(displayName_, errno);
        LinkUnderFreeName();
    }
    stream_.reset();
    MoveIntoPlace();
}

void TRepairTarget::LinkUnderFreeName() {
    tempName_ = LinkUnnamedFile(stream_->Handle(), TempPattern(finalName_));
    if (tempName_.empty()) throw EFCreateError(displayName_, errno);
}

void TRepairTarget::MoveIntoPlace() {
    const unsigned flags = rules_.keepExisting ? RENAME_NOREPLACE : 0;
    if (renameat2(AT_FDCWD, tempName_.c_str(), AT_FDCWD, finalName_.c_str(), flags) == 0) {
        tempName_.clear();
        return;
    }
    if (errno != EEXIST) throw EFCreateError(displayName_, errno);
    // The repair is kept under its temporary name: it must not be lost.
    const std::string kept = tempName_;
    tempName_.clear();
    throw Exception("Cannot create file " + displayName_ + ": a file took that name while the repair ran",
                    "the repair is kept as " + kept);
}

void TRepairTarget::CopyToStream() {
    const int from = stream_->Handle();
    const int64_t size = stream_->Size();
    std::vector<char> buffer(1 << 20);
    for (int64_t done = 0; done < size;) {
        const ssize_t n = pread(from, buffer.data(), std::min<int64_t>(buffer.size(), size - done), done);
        if (n <= 0) throw EFWriteError(displayName_, n < 0 ? errno : EIO);
        if (FileWrite(rules_.streamTo, buffer.data(), n) < n) throw EFWriteError(displayName_, errno);
        done += n;
    }
}

}  // namespace kelvane
