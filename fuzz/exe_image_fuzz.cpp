// libFuzzer target: the executable-image probe over arbitrary bytes, PE and
// ELF headers alike. It must end, never read outside the file, keep the
// stream's position, and give a length of 0 or more.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/exe_image.h"
#include "streams/stream64.h"

namespace {

// The file in memory; reads outside it deliver nothing, as a file's do.
class BytesStream64 : public kelvane::TStream64 {
public:
    BytesStream64(const uint8_t* data, size_t size) : bytes_(data, data + size) {}

    int32_t Read(void* buffer, int32_t count) override {
        if (count <= 0 || position_ < 0 || position_ >= static_cast<int64_t>(bytes_.size())) return 0;
        const auto n = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - position_));
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek64(int64_t offset, uint16_t origin) override {
        const int64_t base = origin == kelvane::soFromBeginning ? 0
                             : origin == kelvane::soFromCurrent ? position_
                                                                : static_cast<int64_t>(bytes_.size());
        position_ = base + offset;
        return position_;
    }

private:
    std::vector<uint8_t> bytes_;  // a copy of its own, so that the sanitizer sees its edges
    int64_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BytesStream64 source(data, size);
    source.SetPosition(3);
    const int64_t end = kelvane::GetExeImageEnd(source);
    if (end < 0 || source.Position() != 3) {
        std::fprintf(stderr, "exe_image_fuzz: end %lld, position %lld\n", static_cast<long long>(end),
                     static_cast<long long>(source.Position()));
        std::abort();
    }
    return 0;
}
