// The class library's abstract stream and its file stream, which the
// decompressor reads from and writes to. Positions are 64-bit so that a view
// over an entry of 2 GiB or more keeps its whole range.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_handle.h"

namespace kelvane {

// Origins of every Seek in this system.
inline constexpr uint16_t soFromBeginning = 0;
inline constexpr uint16_t soFromCurrent = 1;
inline constexpr uint16_t soFromEnd = 2;

// The position a seek by `offset` from `origin` gives, for streams that keep
// their own position: no clamping, and an unknown origin changes nothing.
inline int64_t SeekedPosition(int64_t position, int64_t size, int64_t offset, uint16_t origin) {
    switch (origin) {
    case soFromBeginning: return offset;
    case soFromCurrent: return position + offset;
    case soFromEnd: return size + offset;
    default: return position;
    }
}

class TStream {
public:
    virtual ~TStream() = default;

    // Slot 0: the default changes nothing.
    virtual void SetSize(int64_t newSize);
    // Slot 1: returns the count actually read; never raises on a shortfall.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Slot 2: returns the count actually written.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Slot 3: returns the new position.
    virtual int64_t Seek(int64_t offset, uint16_t origin) = 0;

    int64_t Position() { return Seek(0, soFromCurrent); }
    void SetPosition(int64_t position) { Seek(position, soFromBeginning); }
    int64_t Size();

    // Reads or writes exactly `count` bytes or raises EReadError / EWriteError.
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
};

// A named file opened with a mode word of file_handle.h.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    void SetSize(int64_t newSize) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, uint16_t origin) override;

    const std::string& FileName() const { return fileName_; }

protected:
    void Close();

private:
    std::string fileName_;
    TFileHandle handle_;
};

}  // namespace kelvane
