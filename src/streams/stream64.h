// The 64-bit stream family: positions and sizes beyond 4 GiB for the damaged
// file and the repaired one. Separate from TStream on purpose: the
// decompressor's streams and these never mix.
//
// The virtual operations come in 32-bit and 64-bit pairs. A class replaces at
// least one Seek; the base forwards the other to it. A class that replaces
// neither fails on its first seek with "<class>.Seek not implemented".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace kelvane {

class TStream64 {
public:
    virtual ~TStream64() = default;

    // Slot 0: nothing here.
    virtual void SetSize(int32_t newSize);
    // Slot 1: range-checked into slot 0 here.
    virtual void SetSize64(int64_t newSize);
    // Slot 2: returns the count read; never raises on a shortfall.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Slot 3: returns the count written.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Slot 4: forwards to slot 5 when the class replaces it.
    virtual int32_t Seek(int32_t offset, uint16_t origin);
    // Slot 5: range-checked into slot 4 here; the result is sign-extended.
    virtual int64_t Seek64(int64_t offset, uint16_t origin);

    int64_t Position() { return Seek64(0, soFromCurrent); }
    void SetPosition(int64_t position) { Seek64(position, soFromBeginning); }
    int64_t Size();

private:
    bool forwardingSeek_ = false;  // slot 4 is asking slot 5: a base slot 5 means neither is replaced
};

// A stream over a handle it does not own.
class THandleStream64 : public TStream64 {
public:
    explicit THandleStream64(int handle) : handle_(handle) {}
    ~THandleStream64() override;

    void SetSize(int32_t newSize) override;
    void SetSize64(int64_t newSize) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek64(int64_t offset, uint16_t origin) override;

    int Handle() const { return handle_; }
    // A write that stopped short is remembered with its errno (0: none so
    // far), so that a writer can tell a full disk from success. With writes
    // gathered, only those handed on so far count: Flush first.
    int WriteError() const { return writeError_; }

    // From now on gathers writes shorter than `capacity` bytes and hands
    // them to the file in one call: when the next would not fit, before any
    // other operation but asking the position, and on Flush. Each small
    // entry of a repair would otherwise cost a system call per record and
    // one more to learn its offset. The handle must not move behind the
    // stream's back.
    void GatherWrites(size_t capacity);
    // Hands the gathered writes to the file.
    void Flush();

protected:
    // Over a handle it owns from now on: closed after the last gathered
    // writes are handed on.
    explicit THandleStream64(TFileHandle owned) : handle_(owned.Get()), owned_(std::move(owned)) {}

    int handle_;

private:
    int32_t WriteThrough(const void* buffer, int64_t count);

    int writeError_ = 0;
    std::vector<uint8_t> gathered_;
    size_t gatherCapacity_ = 0;  // 0: every write goes straight to the file
    int64_t position_ = 0;       // the stream's position while gathering
    TFileHandle owned_;          // destroyed after the destructor's Flush
};

// A named file, opened or created with a mode word of platform/file_handle.h;
// it owns its handle.
class TFileStream64 : public THandleStream64 {
public:
    TFileStream64(const std::string& fileName, uint16_t mode);
    // Takes over a handle opened elsewhere; `fileName` names it in errors.
    TFileStream64(TFileHandle handle, std::string fileName);
    TFileStream64(const TFileStream64&) = delete;
    TFileStream64& operator=(const TFileStream64&) = delete;

    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};

}  // namespace kelvane
