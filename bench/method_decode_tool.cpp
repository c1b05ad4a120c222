// Decodes one raw compressed stream of a ZIP method with TKzUnzipHelper,
// reading it from a file and discarding the output after its CRC-32, and
// prints the CRC-32 and the decoded size: the program that
// library_methods_vs_tools.sh times against bzip2 -d, xz -d and zstd -d.
//
//   method_decode_tool METHOD FILE [end-marker]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/exceptions.h"
#include "platform/file_handle.h"
#include "platform/stream.h"
#include "zipcore/unzip_helper.h"

namespace {

// Counts what it is given, as a write to /dev/null would.
class TDiscard : public kelvane::TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override {
        written_ += count;
        return count;
    }
    int64_t Seek(int64_t, uint16_t) override { return written_; }
    int64_t Written() const { return written_; }

private:
    int64_t written_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace kelvane;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s METHOD FILE [end-marker]\n", argv[0]);
        return 2;
    }
    TFileStream file(argv[2], fmOpenRead | fmShareDenyWrite);
    TDiscard output;
    TStream* source = &file;
    TKzUnzipHelper helper(&source, nullptr, &output);
    helper.MethodCode = static_cast<uint8_t>(std::atoi(argv[1]));
    helper.EndMarker = argc > 3 && std::string(argv[3]) == "end-marker";
    try {
        const uint32_t crc = helper.Decompress();
        std::printf("%08X %lld\n", crc, static_cast<long long>(output.Written()));
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
    return helper.StreamComplete() ? 0 : 1;
}
