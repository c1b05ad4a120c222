#include <lzma.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "zipcore/library_methods.h"
#include "zipcore/library_stream.h"

namespace kelvane {
namespace {

constexpr const char* kLzma = "LZMA";
constexpr const char* kXz = "xz";
constexpr uint64_t kMiB = uint64_t{1} << 20;

uint64_t MiBAbove(uint64_t bytes) { return (bytes + kMiB - 1) / kMiB; }

// One decoding state of the library, ended whatever happens.
class TLzmaStream {
public:
    explicit TLzmaStream(const char* method) : method_(method) {}
    ~TLzmaStream() { lzma_end(&stream_); }
    TLzmaStream(const TLzmaStream&) = delete;
    TLzmaStream& operator=(const TLzmaStream&) = delete;

    lzma_stream* Get() { return &stream_; }

    // The library's answer to setting up a decoder or to decoding, as ours.
    void Check(lzma_ret result) {
        switch (result) {
        case LZMA_OK:
        case LZMA_STREAM_END:
        case LZMA_BUF_ERROR:  // no progress: the caller sees it from the counts
            return;
        case LZMA_MEM_ERROR: throw std::bad_alloc();
        case LZMA_MEMLIMIT_ERROR:
            throw EKzZipMethodMemory(method_, MiBAbove(lzma_memusage(&stream_)), kLibraryDecoderMemoryLimit / kMiB);
        case LZMA_FORMAT_ERROR: throw EKzZipMethodData(method_, "it does not start with an xz header");
        case LZMA_OPTIONS_ERROR: throw EKzZipMethodData(method_, "its header asks for options this decoder does not know");
        case LZMA_DATA_ERROR: throw EKzZipMethodData(method_, "the data is damaged");
        default: throw EKzZipMethodData(method_, "the library failed with error " + std::to_string(int{result}));
        }
    }

    TCodecStep Step(std::span<const uint8_t> input, std::span<uint8_t> output) {
        stream_.next_in = input.data();
        stream_.avail_in = input.size();
        stream_.next_out = output.data();
        stream_.avail_out = output.size();
        const lzma_ret result = lzma_code(&stream_, LZMA_RUN);
        Check(result);
        return {input.size() - stream_.avail_in, output.size() - stream_.avail_out, result == LZMA_STREAM_END};
    }

private:
    const char* method_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

bool Run(TUnzipFrame& frame, const char* method, TLzmaStream& stream) {
    return RunLibraryDecoder(frame, method, [&stream](auto input, auto output) { return stream.Step(input, output); });
}

// The header a ZIP entry puts before its LZMA data:
//
//   +0 version of the writer's library (2 bytes)  +2 properties size (2, LE, always 5)
//   +4 lc/lp/pb byte: (pb * 5 + lp) * 9 + lc      +5 dictionary size (4, LE)
struct TZipLzmaHeader {
    static constexpr size_t kSize = 9;
    std::array<uint8_t, kSize> bytes;

    uint32_t PropertiesSize() const { return uint32_t{bytes[2]} | uint32_t{bytes[3]} << 8; }
    uint32_t DictionarySize() const {
        return uint32_t{bytes[5]} | uint32_t{bytes[6]} << 8 | uint32_t{bytes[7]} << 16 | uint32_t{bytes[8]} << 24;
    }
};

// The decoder's options from the header. Without an end marker the stream
// holds exactly the declared size, so no match reaches further back and
// the dictionary need not be larger (a damaged header cannot make it
// allocate more than the entry).
lzma_options_lzma LzmaOptions(const TZipLzmaHeader& header, bool endMarker, int64_t unpackedSize) {
    if (header.PropertiesSize() != 5) {
        throw EKzZipMethodData(kLzma, "its header gives " + std::to_string(header.PropertiesSize()) +
                                          " bytes of properties where the ZIP form has 5");
    }
    unsigned lclppb = header.bytes[4];
    if (lclppb >= 9 * 5 * 5) throw EKzZipMethodData(kLzma, "its lc/lp/pb byte is out of range");
    lzma_options_lzma options{};
    options.lc = lclppb % 9;
    lclppb /= 9;
    options.lp = lclppb % 5;
    options.pb = lclppb / 5;
    uint64_t dictionary = header.DictionarySize();
    if (!endMarker) dictionary = std::min<uint64_t>(dictionary, static_cast<uint64_t>(std::max<int64_t>(unpackedSize, 0)));
    options.dict_size = static_cast<uint32_t>(std::max<uint64_t>(dictionary, LZMA_DICT_SIZE_MIN));
    // A marker after the declared size is accepted too: writers do not all
    // set the flag when they write one.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(options, endMarker ? UINT64_MAX : static_cast<uint64_t>(std::max<int64_t>(unpackedSize, 0)));
    return options;
}

}  // namespace

bool UnLzma(TUnzipFrame& frame, bool endMarker) {
    TZipLzmaHeader header;
    for (uint8_t& byte : header.bytes) {
        if (!frame.NextInputByte(byte)) return false;
    }
    lzma_options_lzma options = LzmaOptions(header, endMarker, frame.UnpackedSize());
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const uint64_t needed = lzma_raw_decoder_memusage(filters);
    if (needed > kLibraryDecoderMemoryLimit) {
        throw EKzZipMethodMemory(kLzma, MiBAbove(needed), kLibraryDecoderMemoryLimit / kMiB);
    }
    TLzmaStream stream(kLzma);
    stream.Check(lzma_raw_decoder(stream.Get(), filters));
    return Run(frame, kLzma, stream);
}

// One xz stream, its own integrity check verified; bytes after it are not
// examined.
bool UnXz(TUnzipFrame& frame) {
    TLzmaStream stream(kXz);
    stream.Check(lzma_stream_decoder(stream.Get(), kLibraryDecoderMemoryLimit, 0));
    return Run(frame, kXz, stream);
}

}  // namespace kelvane
