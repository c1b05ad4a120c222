#include "sfxarchive/end_record_search.h"

#include <algorithm>
#include <array>
#include <vector>

#include "zipformat/zip_records.h"

namespace kelvane {

namespace {

constexpr int64_t kStep = 28;
constexpr int64_t kWindow = 32;
// Windows served by one read from the stream: the result is the same as one
// read per window, without one system call per 28 bytes of a long padding.
constexpr int64_t kWindowsPerRead = 4096;

// The end record's signature as it stands in the file.
const std::array<uint8_t, 4> kSignature = [] {
    std::array<uint8_t, 4> bytes{};
    StoreLe32(bytes.data(), kEndOfCentralDirSignature);
    return bytes;
}();

}  // namespace

int64_t FindEndRecord(TStream& stream) {
    const int64_t size = stream.Size();
    std::vector<uint8_t> block;
    for (int64_t first = 1; kStep * first < size;) {
        const int64_t last = std::min(first + kWindowsPerRead - 1, (size - 1) / kStep);
        const int64_t blockStart = size - kStep * last;
        const int64_t blockEnd = std::min(size, size - kStep * first + kWindow);
        block.resize(static_cast<size_t>(blockEnd - blockStart));
        stream.SetPosition(blockStart);
        block.resize(static_cast<size_t>(std::max(0, stream.Read(block.data(), static_cast<int32_t>(block.size())))));
        for (int64_t k = first; k <= last; ++k) {
            const int64_t windowStart = size - kStep * k;
            const int64_t windowEnd = std::min(blockStart + static_cast<int64_t>(block.size()),
                                               windowStart + (k == 1 ? kStep : kWindow));
            if (windowEnd - windowStart < static_cast<int64_t>(kSignature.size())) continue;
            const auto begin = block.begin() + (windowStart - blockStart);
            const auto end = block.begin() + (windowEnd - blockStart);
            const auto hit = std::search(begin, end, kSignature.begin(), kSignature.end());
            if (hit != end) {
                const int64_t position = windowStart + (hit - begin);
                stream.SetPosition(position);
                return position;
            }
        }
        first = last + 1;
    }
    return -1;
}

}  // namespace kelvane
