// TKzUnzipHelper: decodes the compressed bytes of one ZIP entry into an
// output stream and returns the CRC-32 of the decoded bytes. The one
// decompression path of the system: stored (0), shrunk (1), reduced (2-5),
// imploded (6), deflated (8) and Deflate64 (9) with decoders of our own;
// bzip2 (12), LZMA (14), Zstandard (93) and xz (95) through the system's
// libraries; every other method is refused.
//
// Use: construct, set the fields the entry needs, call Decompress once,
// destroy. For example, to learn the true CRC-32 of a salvaged entry:
//
//     TStream* source = &viewOverCompressedBytes;   // positioned at byte 0
//     TKzUnzipHelper helper(&source, nullptr, &tempFile);
//     helper.PackedSize = compressedSize;
//     helper.UnpackedSize = uncompressedSize;
//     helper.MethodCode = method;
//     helper.DictionarySelector = (flags & 2) ? 2 : 1;
//     helper.ExplodeTrees = (flags & 4) ? 3 : 2;
//     uint32_t crc = helper.Decompress();
#pragma once

#include <cstdint>
#include <functional>

#include "platform/stream.h"

namespace kelvane {

class TKzZDecoder;
class TKzSlidingWindowStream;
class TUnzipFrame;

// Called with each new whole percentage of UnpackedSize written; setting
// `abort` makes Decompress raise EKzUserAbort.
using TKzProgressEvent = std::function<void(uint8_t percent, bool& abort)>;

class TKzUnzipHelper {
public:
    // `source` is the address of the caller's variable holding the source
    // stream; the stream is reached through it on every access. `decoder`
    // (may be null) deciphers an encrypted entry; `output` receives the
    // decoded bytes. None of them is owned. PackedSize starts as the size of
    // the source stream.
    TKzUnzipHelper(TStream* const* source, TKzZDecoder* decoder, TStream* output);
    ~TKzUnzipHelper();
    TKzUnzipHelper(const TKzUnzipHelper&) = delete;
    TKzUnzipHelper& operator=(const TKzUnzipHelper&) = delete;

    // Compressed bytes to consume, the 12-byte encryption header included.
    int64_t PackedSize;
    // The declared uncompressed size: the output is flushed when it is
    // reached, reduced and imploded entries stop there, and progress is a
    // percentage of it.
    int64_t UnpackedSize = 0;
    // The ZIP compression method number.
    uint8_t MethodCode = 8;
    // Imploded entries: 2 = 8 KB dictionary (flag bit 1), else 4 KB.
    uint8_t DictionarySelector = 0;
    // Imploded entries: 3 = literal tree present (flag bit 2), else 2.
    uint8_t ExplodeTrees = 0;
    // LZMA entries: the stream ends with its end marker (flag bit 1) rather
    // than after UnpackedSize bytes.
    bool EndMarker = false;
    // May be empty.
    TKzProgressEvent ProgressHandler;

    // Decodes the entry from the source stream's current position and
    // returns the CRC-32 of every byte written to the output. Raises
    // EKzZipInvalidMethod, EKzReadError (the source ends before PackedSize
    // bytes), EKzUserAbort, EKzZipInvalidPassword, EKzZipInflateBlock,
    // EKzZipMethodData and EKzZipMethodMemory (library_methods.h), and
    // passes on exceptions of the streams. Whatever happens, the bytes decoded
    // before the failure have been written to the output first.
    uint32_t Decompress();

    // Whether Decompress has a decoder for the method: a caller can refuse
    // an entry before asking anyone for its password.
    // The whole 16-bit method number counts (MethodDecodes).
    static bool Decodes(uint16_t method);

    // After Decompress: whether the data ended where its method says it
    // does (Deflate's final block, the declared size for the legacy methods,
    // the packed size for stored data, the end of a library method's
    // stream) rather than where the input ran out.
    // Only a complete stream proves anything about a stored CRC.
    bool StreamComplete() const { return streamComplete_; }

private:
    void Dispatch(TUnzipFrame& frame);
    static void CleanUp(TUnzipFrame& frame, TKzSlidingWindowStream* window);

    TStream* const* source_;
    TKzZDecoder* decoder_;
    TStream* output_;
    uint32_t crc_ = 0xFFFFFFFF;
    uint8_t currentProgress_ = 0;
    bool streamComplete_ = false;
};

// The progress percentage rule: done × 100 / total rounded toward zero,
// 0 for a total of 0 or less, 100 once done reaches total. Totals above
// 16,384,000 are counted in 256-byte units first.
uint8_t PercentOf(int64_t done, int64_t total);

}  // namespace kelvane
