// An in-memory TStream that logs every transfer, so tests can check both
// what a stream holds and how it was written or read.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/stream.h"
#include "support/temp_dir.h"

namespace kelvane::test {

class MemoryStream : public TStream {
public:
    struct Transfer {
        int64_t position;
        int32_t count;
        bool operator==(const Transfer&) const = default;
    };

    MemoryStream() = default;
    explicit MemoryStream(Bytes data) : data_(std::move(data)) {}

    void SetSize(int64_t newSize) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, uint16_t origin) override;

    const Bytes& Data() const { return data_; }
    const std::vector<Transfer>& Writes() const { return writes_; }
    const std::vector<Transfer>& Reads() const { return reads_; }

private:
    Bytes data_;
    int64_t position_ = 0;
    std::vector<Transfer> writes_;
    std::vector<Transfer> reads_;
};

}  // namespace kelvane::test
