/*
 * Decodes bzip2 data with libbz2. Bunzip2 keeps one library state for the whole entry and gives
 * RunLibraryDecoder a step function that works on one pair of input and output spans; library
 * errors leave it as exceptions.
 */
#include <bzlib.h>

#include <new>
#include <string>

#include "zipcore/library_methods.h"
#include "zipcore/library_stream.h"

namespace kelvane {
namespace {

constexpr const char* kBzip2 = "bzip2";

// One decoding state of the library, ended whatever happens.
class TBzip2Stream {
public:
    TBzip2Stream() {
        // A throw here skips the destructor, so BZ2_bzDecompressEnd is not called on a state that
        // was never set up.
        if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw std::bad_alloc();
    }
    ~TBzip2Stream() { BZ2_bzDecompressEnd(&stream_); }
    // A copy would end the same library state twice.
    TBzip2Stream(const TBzip2Stream&) = delete;
    TBzip2Stream& operator=(const TBzip2Stream&) = delete;

    TCodecStep Step(std::span<const uint8_t> input, std::span<uint8_t> output) {
        // The library's interface is not const-correct; it never writes the input.
        stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
        stream_.avail_in = static_cast<unsigned>(input.size());
        stream_.next_out = reinterpret_cast<char*>(output.data());
        stream_.avail_out = static_cast<unsigned>(output.size());
        const int result = BZ2_bzDecompress(&stream_);
        // The library lowers both avail counts as it works, so the differences are bytes consumed
        // and produced: 100 given and 30 left means 70 used.
        const TCodecStep done{input.size() - stream_.avail_in, output.size() - stream_.avail_out,
                              result == BZ_STREAM_END};
        switch (result) {
        case BZ_OK:
        case BZ_STREAM_END: return done;
        case BZ_DATA_ERROR_MAGIC: throw EKzZipMethodData(kBzip2, "it does not start with a bzip2 header");
        case BZ_DATA_ERROR: throw EKzZipMethodData(kBzip2, "the data is damaged (a block or its CRC is wrong)");
        case BZ_MEM_ERROR: throw std::bad_alloc();
        default: throw EKzZipMethodData(kBzip2, "the library failed with error " + std::to_string(result));
        }
    }

private:
    // Zeroed so that the library finds null allocator pointers and uses its own default
    // allocation.
    bz_stream stream_{};
};

}  // namespace

// One bzip2 stream; bytes after its end are not examined.
bool Bunzip2(TUnzipFrame& frame) {
    TBzip2Stream stream;
    return RunLibraryDecoder(frame, kBzip2, [&stream](auto input, auto output) { return stream.Step(input, output); });
}

}  // namespace kelvane
