/*
 * Decodes an entry's data into a sink that keeps only a byte count, then sets the CRC-32 found
 * against the stored one. CorrectEntryCrc takes a result decoded ahead, or gets one from
 * VerifyEntryCrc, which runs DecodeEntryCrc with a watch for the pass's own thread. Inside a
 * decoding, failures and a Stop travel as exceptions; they come out as a TDecoding value, except
 * bad_alloc. The entry's header changes in one place, after a complete decoding.
 */
#include "engine/crc_verification.h"

#include <cstdio>
#include <new>

#include "engine/repair_host.h"
#include "platform/events.h"
#include "streams/stream_view.h"
#include "streams/temp_file_stream.h"
#include "zipcore/exceptions.h"
#include "zipcore/unzip_helper.h"
#include "zipcore/zip_methods.h"
#include "zipformat/name_text.h"

namespace kelvane {

namespace {

std::string Hex8(uint32_t value) {
    // Eight digits and the terminating null: 0x1A2B gives "00001A2B".
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Where the decoded bytes go: the decompressor computes their CRC-32 itself,
// so they are only counted. A damaged entry may decode far past its declared
// size, where the decompressor no longer reports progress; so every write
// heeds a Stop (and, on the pass's thread, keeps the window's events flowing).
class TCountingSink : public TStream {
public:
    // The watch is kept by reference and must outlive the sink. The one VerifyEntryCrc builds
    // inside its call lasts until that call has returned.
    explicit TCountingSink(const TDecodeWatch& watch) : watch_(watch) {}

    int32_t Read(void*, int32_t) override { return 0; }
    // Moves nothing: whatever position is asked for, the answer is the count so far.
    int64_t Seek(int64_t, uint16_t) override { return written_; }
    int32_t Write(const void*, int32_t count) override {
        // Ticking comes before the flags are read, so a Stop raised while events are handled ends
        // this same write.
        if (watch_.paceEvents) events_.Tick();
        // `running` is followed without a null test, so each watch must supply it.
        if (!watch_.running->load() || (watch_.cancelled != nullptr && watch_.cancelled->load())) {
            throw EKzUserAbort();
        }
        written_ += count;
        return count;
    }
    int64_t Written() const { return written_; }

private:
    const TDecodeWatch& watch_;
    TEventsPacer events_;
    int64_t written_ = 0;
};

}  // namespace

// The constructor does the whole test; the probe is gone again when the function returns.
void RequireUsableTempDir(const std::string& directory) { TTempFileStream probe(directory); }

TDecodedCrc DecodeEntryCrc(const THeaderImage& h, TStream& data, const TDecodeWatch& watch) {
    TDecodedCrc result;
    // Leaves with kNotAttempted, before anything is read from `data`.
    if ((h.flag & kFlagEncrypted) || !MethodDecodes(h.method)) return result;
    TCountingSink decoded(watch);
    try {
        // The helper is given the address of this pointer, so the variable is declared first and
        // outlives it.
        TStream* source = &data;
        TKzUnzipHelper helper(&source, nullptr, &decoded);
        helper.DictionarySelector = (h.flag & kFlagImplode8KDictionary) ? 2 : 1;
        helper.PackedSize = static_cast<int64_t>(h.compressedSize);
        helper.UnpackedSize = static_cast<int64_t>(h.uncompressedSize);
        // The cast keeps the low eight bits, so the full value is tested above: 264 would arrive
        // here as 8.
        helper.MethodCode = static_cast<uint8_t>(h.method);
        helper.ExplodeTrees = (h.flag & kFlagImplode3Trees) ? 3 : 2;
        helper.EndMarker = (h.flag & kFlagLzmaEndMarker) != 0;
        result.crc = helper.Decompress();
        // Both tests are needed. With 1000 bytes declared, 990 decoded are corrupt even if the
        // stream ended properly, while 1010 are accepted.
        const bool complete =
            helper.StreamComplete() && static_cast<uint64_t>(decoded.Written()) >= h.uncompressedSize;
        result.decoding = complete ? TDecoding::kComplete : TDecoding::kCorrupt;
    } catch (const EKzZipMethodMemory&) {
        // More memory than a check may take: nothing known of the data.
    } catch (const EKzUserAbort&) {
        result.decoding = TDecoding::kStopped;  // the entry is left out anyway
    } catch (const std::bad_alloc&) {
        // bad_alloc is a std::exception and handlers are tried in order, so this one must stay
        // above the general one.
        throw;  // not the entry's fault: the repair cannot go on
    } catch (const std::exception&) {
        result.decoding = TDecoding::kCorrupt;
    }
    return result;
}

TDecodedCrc VerifyEntryCrc(const TEntryRecord& entry, TStreamView& view, const TRepairHost& host) {
    const int64_t position = view.Position();
    // No cancel flag, and events are paced: call this on the pass's thread only.
    const TDecodedCrc result = DecodeEntryCrc(entry.header, view, {&host.RepairRunning, nullptr, true});
    view.SetPosition(position);
    return result;
}

TCrcOutcome CorrectEntryCrc(TEntryRecord& entry, TStreamView& view, const TRepairHost& host,
                            bool storedCopiesAgree, std::optional<TDecodedCrc> decodedAhead) {
    // Leaves before the view is moved or anything is logged.
    if (entry.header.compressedSize == 0) return TCrcOutcome::kNotChecked;
    view.SetPosition(0);
    const TDecodedCrc decoded = decodedAhead ? *decodedAhead : VerifyEntryCrc(entry, view, host);
    view.SetPosition(0);
    // Only kComplete goes on past the switch, so `decoded.crc` is meaningful below. A Stop and
    // corrupt data return without a log line.
    switch (decoded.decoding) {
    case TDecoding::kStopped: return TCrcOutcome::kUnverifiable;
    case TDecoding::kNotAttempted:
        host.RepairLog->Append("Cannot verify the CRC of '" + NameToDisplayText(entry.fileName) +
                               "': " + UnverifiedReason(entry) + ".");
        return TCrcOutcome::kUnverifiable;
    case TDecoding::kCorrupt: return TCrcOutcome::kUndecodable;
    case TDecoding::kComplete: break;
    }
    const uint32_t stored = entry.header.crc32;
    if (decoded.crc == stored) return TCrcOutcome::kMatched;
    // Either reason is enough to keep the header as it is.
    if (storedCopiesAgree || view.TouchesUnreadable()) {
        host.RepairLog->Append("Keep the stored CRC " + Hex8(stored) + " of the damaged file '" +
                               NameToDisplayText(entry.fileName) + "': its data decodes to " + Hex8(decoded.crc) +
                               ".");
        return TCrcOutcome::kDamaged;
    }
    host.RepairLog->Append("Fix the incorrect CRC: " + Hex8(stored) + "->" + Hex8(decoded.crc));
    entry.header.crc32 = decoded.crc;
    return TCrcOutcome::kFixed;
}

std::string UnverifiedReason(const TEntryRecord& entry) {
    const THeaderImage& h = entry.header;
    // Tested before the general flag, which would otherwise hide the more exact answer.
    if (h.method == kMethodAes && HasExtraBlock(entry.extraField, kAesExtraTag)) return "encrypted with AES";
    if (h.flag & kFlagEncrypted) return "encrypted";
    if (!MethodDecodes(h.method)) {
        return "method " + std::to_string(h.method) + " (" + std::string(MethodName(h.method)) + ") is not decoded here";
    }
    // Reached by exclusion: the tests above mirror the refusals in DecodeEntryCrc, so a new
    // refusal there needs its own reason here. A stopped entry would wrongly end here too, which
    // is why CorrectEntryCrc does not ask for one.
    return "its data needs more memory than a check may take";
}

bool LeavesDataInDoubt(TCrcOutcome outcome) {
    // kFixed is not among them, since its data decoded in full, nor is kNotChecked, which had no
    // data to doubt.
    return outcome == TCrcOutcome::kDamaged || outcome == TCrcOutcome::kUndecodable ||
           outcome == TCrcOutcome::kUnverifiable;
}

}  // namespace kelvane
