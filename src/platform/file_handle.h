// POSIX file handles opened with the Windows access and sharing modes.
//
// A mode word holds the access in bits 0-1 and the sharing in bits 4-7, or is
// kCreateMode. Sharing is enforced for every file this process has open (a
// table keyed by device and inode, so links and other names of the same file
// count) and, as far as POSIX allows, against other processes through
// open-file-description locks. What matters most: creating a file never
// truncates a file that is open elsewhere without write sharing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kelvane {

inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;  // others may read
inline constexpr uint16_t fmShareDenyRead = 0x0030;   // others may write
inline constexpr uint16_t fmShareDenyNone = 0x0040;   // others may read and write
// Create anew or truncate; read and write; not shared.
inline constexpr uint16_t kCreateMode = 0xFFFF;

// Opens (or, with kCreateMode, creates) `name`. Returns the descriptor, or -1
// with errno set: EACCES-like errors from the system, EBUSY for a sharing
// conflict, EISDIR for a folder.
int OpenFileHandle(const std::string& name, uint16_t mode);

// Closes a descriptor from OpenFileHandle and forgets its sharing claim.
void CloseFileHandle(int fd);

// Owns a descriptor from OpenFileHandle: closing it gives up its sharing
// claim, on every path out of the owner.
class TFileHandle {
public:
    TFileHandle() = default;
    // Takes over a descriptor opened elsewhere (-1: none).
    explicit TFileHandle(int fd) : fd_(fd) {}
    ~TFileHandle() { Close(); }
    TFileHandle(TFileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    // Opens as OpenFileHandle does, or raises EFCreateError (kCreateMode)
    // or EFOpenError naming the file and the cause.
    static TFileHandle Open(const std::string& name, uint16_t mode);

    int Get() const { return fd_; }
    void Close() { CloseFileHandle(std::exchange(fd_, -1)); }

private:
    int fd_ = -1;
};

// Operating-system transfers. Both return the count transferred, 0 on
// failure; a write that stops short leaves errno set.
int64_t FileRead(int fd, void* buffer, int64_t count);
int64_t FileWrite(int fd, const void* buffer, int64_t count);
// Returns the new position, or -1 when the system refuses the seek.
int64_t FileSeek(int fd, int64_t offset, uint16_t origin);
// Sets the file's end at its current position; false with errno on failure.
bool FileTruncateHere(int fd);
int64_t FileSizeOf(int fd);

}  // namespace kelvane
