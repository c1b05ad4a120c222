#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "platform/file_handle_shared.h"

namespace kelvane {

namespace {

struct TClaim {
    unsigned access;  // kAccessRead | kAccessWrite held by this opener
    unsigned share;   // access this opener lets others have
};

bool Compatible(const TClaim& a, const TClaim& b) {
    return (a.access & ~b.share) == 0 && (b.access & ~a.share) == 0;
}

// The claims of this process, by file identity.
class TShareTable {
public:
    bool TryAdd(int fd, const struct stat& st, TClaim claim) {
        std::lock_guard lock(mutex_);
        const Key key{st.st_dev, st.st_ino};
        for (const auto& [otherFd, other] : claims_) {
            if (other.first == key && !Compatible(claim, other.second)) return false;
        }
        claims_[fd] = {key, claim};
        return true;
    }
    void Remove(int fd) {
        std::lock_guard lock(mutex_);
        claims_.erase(fd);
    }

private:
    using Key = std::pair<dev_t, ino_t>;
    std::mutex mutex_;
    std::map<int, std::pair<Key, TClaim>> claims_;
};

TShareTable& Table() {
    static TShareTable table;
    return table;
}

// Across processes each opener holds shared locks on marker bytes far beyond
// any real data: one per access it has and one per access it denies. A
// conflicting marker held by another open file description means refusal.
constexpr off_t kMarkerBase = INT64_MAX - 16;
enum TMarker : off_t { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite };

// A lock of `type` on the one byte of `marker`.
struct flock MarkerLock(short type, TMarker marker) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kMarkerBase + marker;
    fl.l_len = 1;
    return fl;
}

bool MarkerHeldElsewhere(int fd, TMarker marker) {
    struct flock fl = MarkerLock(F_WRLCK, marker);
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;  // no locking here: nothing to learn
    return fl.l_type != F_UNLCK;
}

void HoldMarker(int fd, TMarker marker) {
    struct flock fl = MarkerLock(F_RDLCK, marker);
    fcntl(fd, F_OFD_SETLK, &fl);  // best effort: write-only handles cannot hold read locks
}

bool OtherProcessesAllow(int fd, TClaim claim) {
    if ((claim.access & kAccessRead) && MarkerHeldElsewhere(fd, kDeniesRead)) return false;
    if ((claim.access & kAccessWrite) && MarkerHeldElsewhere(fd, kDeniesWrite)) return false;
    if (!(claim.share & kAccessRead) && MarkerHeldElsewhere(fd, kHasRead)) return false;
    if (!(claim.share & kAccessWrite) && MarkerHeldElsewhere(fd, kHasWrite)) return false;
    return true;
}

void PublishClaim(int fd, TClaim claim) {
    if (claim.access & kAccessRead) HoldMarker(fd, kHasRead);
    if (claim.access & kAccessWrite) HoldMarker(fd, kHasWrite);
    if (!(claim.share & kAccessRead)) HoldMarker(fd, kDeniesRead);
    if (!(claim.share & kAccessWrite)) HoldMarker(fd, kDeniesWrite);
}

int FailWith(int fd, int error) {
    if (fd >= 0) close(fd);
    errno = error;
    return -1;
}

}  // namespace

int OpenFileHandle(const std::string& name, uint16_t mode) {
    const TClaim claim{AccessOfMode(mode), ShareOfMode(mode)};
    int flags = O_CLOEXEC;
    if (claim.access == (kAccessRead | kAccessWrite)) {
        flags |= O_RDWR;
    } else {
        flags |= claim.access == kAccessWrite ? O_WRONLY : O_RDONLY;
    }
    // Never O_TRUNC: the file may turn out to be open elsewhere.
    if (mode == kCreateMode) flags |= O_CREAT;

    const int fd = open(name.c_str(), flags, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0) return FailWith(fd, errno);
    if (S_ISDIR(st.st_mode)) return FailWith(fd, EISDIR);
    if (!OtherProcessesAllow(fd, claim)) return FailWith(fd, EBUSY);
    if (!Table().TryAdd(fd, st, claim)) return FailWith(fd, EBUSY);
    PublishClaim(fd, claim);
    if (mode == kCreateMode && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        const int error = errno;
        CloseFileHandle(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void CloseFileHandle(int fd) {
    if (fd < 0) return;
    Table().Remove(fd);
    close(fd);
}

int64_t FileRead(int fd, void* buffer, int64_t count) {
    auto* p = static_cast<char*>(buffer);
    return TransferWhole(count, [fd, p](int64_t done, int64_t remaining) -> int64_t {
        for (;;) {
            const ssize_t n = read(fd, p + done, static_cast<size_t>(remaining));
            if (n >= 0) return n;
            if (errno != EINTR) return 0;
        }
    });
}

int64_t FileWrite(int fd, const void* buffer, int64_t count) {
    const auto* p = static_cast<const char*>(buffer);
    return TransferWhole(count, [fd, p](int64_t done, int64_t remaining) -> int64_t {
        for (;;) {
            const ssize_t n = write(fd, p + done, static_cast<size_t>(remaining));
            if (n > 0) return n;
            if (n == 0) {
                errno = ENOSPC;
                return 0;
            }
            if (errno != EINTR) return 0;
        }
    });
}

int64_t FileSeek(int fd, int64_t offset, uint16_t origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > 2) return -1;
    return lseek(fd, offset, kWhence[origin]);
}

bool FileTruncateHere(int fd) {
    const off_t here = lseek(fd, 0, SEEK_CUR);
    return here >= 0 && ftruncate(fd, here) == 0;
}

int64_t FileSizeOf(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    if (!S_ISBLK(st.st_mode)) return st.st_size;
    // A disk or partition tells its size only by where it ends.
    const off_t here = lseek(fd, 0, SEEK_CUR);
    const off_t end = lseek(fd, 0, SEEK_END);
    lseek(fd, here, SEEK_SET);
    return end;
}

}  // namespace kelvane
