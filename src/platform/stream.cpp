/*
 * Whole-count transfers and the size are built on the virtual Read, Write and Seek, so a derived
 * stream supplies just those. The file stream passes them to its handle, whose one position
 * reading, writing and seeking share.
 */
#include "platform/stream.h"

#include <cerrno>

#include "platform/exceptions.h"
#include "platform/file_handle.h"

namespace kelvane {

void TStream::SetSize(int64_t) {}

// Measured by moving to the end, so the old position is noted first and restored last.
int64_t TStream::Size() {
    const int64_t here = Seek(0, soFromCurrent);
    const int64_t end = Seek(0, soFromEnd);
    Seek(here, soFromBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EFilerError("Stream write error");
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : fileName_(fileName), handle_(TFileHandle::Open(fileName, mode)) {}

TFileStream::~TFileStream() = default;

void TFileStream::Close() { handle_.Close(); }

// Truncation cuts at the current position, hence the seek first; the position stays at `newSize`.
void TFileStream::SetSize(int64_t newSize) {
    Seek(newSize, soFromBeginning);
    if (!FileTruncateHere(handle_.Get())) throw EOSError(errno);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    return static_cast<int32_t>(FileRead(handle_.Get(), buffer, count));
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    return static_cast<int32_t>(FileWrite(handle_.Get(), buffer, count));
}

int64_t TFileStream::Seek(int64_t offset, uint16_t origin) {
    return FileSeek(handle_.Get(), offset, origin);
}

}  // namespace kelvane
