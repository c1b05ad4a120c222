/*
 * Forwards between the 32-bit and 64-bit calls of the base stream, and reads and writes a file
 * handle with optional gathering of small writes. While gathering, position_ includes the bytes
 * still in gathered_ and so runs ahead of the file's own position until Flush; reads, real seeks
 * and resizes therefore flush first. Without gathering, position_ is not kept up and the file is
 * asked instead.
 */
#include "streams/stream64.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <typeinfo>

#include "platform/exceptions.h"
#include "platform/file_handle.h"

namespace kelvane {

namespace {

void CheckRange32(int64_t value) {
    // 2147483647 passes and 2147483648 raises, so a value is never silently cut to 32 bits.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        throw ERangeError();
    }
}

// The unqualified class name of an object, for messages.
std::string ClassNameOf(const TStream64& stream) {
    const char* mangled = typeid(stream).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence the release with free.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 ? demangled.get() : mangled;
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

void TStream64::SetSize(int32_t) {}

void TStream64::SetSize64(int64_t newSize) {
    CheckRange32(newSize);
    SetSize(static_cast<int32_t>(newSize));
}

int32_t TStream64::Seek(int32_t offset, uint16_t origin) {
    // Tells the base Seek64 that the call came from here. Without the flag, a class replacing
    // neither method would make the two call each other without end. It is cleared on both ways
    // out, so that a later direct Seek64 is forwarded normally.
    forwardingSeek_ = true;
    try {
        const int64_t result = Seek64(offset, origin);
        forwardingSeek_ = false;
        return static_cast<int32_t>(result);
    } catch (...) {
        forwardingSeek_ = false;
        throw;
    }
}

int64_t TStream64::Seek64(int64_t offset, uint16_t origin) {
    if (forwardingSeek_) {
        forwardingSeek_ = false;
        throw EStreamError(ClassNameOf(*this) + ".Seek not implemented");
    }
    CheckRange32(offset);
    return Seek(static_cast<int32_t>(offset), origin);
}

int64_t TStream64::Size() {
    const int64_t here = Seek64(0, soFromCurrent);
    const int64_t end = Seek64(0, soFromEnd);
    Seek64(here, soFromBeginning);
    return end;
}

THandleStream64::~THandleStream64() { Flush(); }

void THandleStream64::SetSize(int32_t newSize) { SetSize64(newSize); }

void THandleStream64::SetSize64(int64_t newSize) {
    // The truncation gets no size, only the handle, so the seek must come first. It also hands on
    // gathered writes, and leaves the stream at newSize.
    Seek64(newSize, soFromBeginning);
    if (!FileTruncateHere(handle_)) throw EOSError(errno);
}

int32_t THandleStream64::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    // Gathered bytes belong before the read position; written after the read, they would land
    // behind the bytes just read.
    Flush();
    const auto n = static_cast<int32_t>(FileRead(handle_, buffer, count));
    if (gatherCapacity_ > 0 && n > 0) position_ += n;
    return n;
}

int32_t THandleStream64::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    if (gatherCapacity_ == 0) return WriteThrough(buffer, count);
    // With a capacity of 100 and 80 bytes gathered, 30 more flush the 80 and are gathered
    // themselves, while 100 or more go straight to the file after the 80. Either way the bytes
    // keep their order.
    if (gathered_.size() + static_cast<size_t>(count) > gatherCapacity_) Flush();
    if (static_cast<size_t>(count) >= gatherCapacity_) {
        const int32_t written = WriteThrough(buffer, count);
        position_ += written;
        return written;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    gathered_.insert(gathered_.end(), bytes, bytes + count);
    position_ += count;
    return count;
}

int32_t THandleStream64::WriteThrough(const void* buffer, int64_t count) {
    const int64_t written = FileWrite(handle_, buffer, count);
    // The first error is kept. EIO stands in when errno is 0, since 0 in writeError_ means that no
    // write failed.
    if (written < count && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
    return static_cast<int32_t>(written);
}

int64_t THandleStream64::Seek64(int64_t offset, uint16_t origin) {
    // Asking the position is answered from memory, so it does not break up the gathering.
    if (gatherCapacity_ > 0 && offset == 0 && origin == soFromCurrent) return position_;
    Flush();
    const int64_t result = FileSeek(handle_, offset, origin);
    if (gatherCapacity_ > 0 && result >= 0) position_ = result;
    return result;
}

void THandleStream64::GatherWrites(size_t capacity) {
    Flush();
    // Writes made before gathering did not count in position_, so it is taken from the file, after
    // the flush has brought the file up to date.
    position_ = FileSeek(handle_, 0, soFromCurrent);
    gatherCapacity_ = capacity;
    gathered_.reserve(capacity);
}

void THandleStream64::Flush() {
    if (gathered_.empty()) return;
    const auto count = static_cast<int64_t>(gathered_.size());
    const int64_t written = FileWrite(handle_, gathered_.data(), count);
    // Cleared even after a short write, so the same bytes are never handed on twice. After a full
    // write position_ is already right, as Write counted the bytes when it gathered them.
    gathered_.clear();
    if (written < count) {
        if (writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
        // The bytes that did not fit are gone: the position is the file's.
        position_ = FileSeek(handle_, 0, soFromCurrent);
    }
}

TFileStream64::TFileStream64(const std::string& fileName, uint16_t mode)
    : THandleStream64(TFileHandle::Open(fileName, mode)), fileName_(fileName) {}

TFileStream64::TFileStream64(TFileHandle handle, std::string fileName)
    : THandleStream64(std::move(handle)), fileName_(std::move(fileName)) {}

}  // namespace kelvane
