#include "engine/crc_verification.h"

#include <cstdio>
#include <new>

#include "engine/repair_host.h"
#include "platform/events.h"
#include "streams/stream_view.h"
#include "streams/temp_file_stream.h"
#include "zipcore/exceptions.h"
#include "zipcore/unzip_helper.h"

namespace kelvane {

namespace {

std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Where the decoded bytes go: the decompressor computes their CRC-32 itself,
// so they are only counted. A damaged entry may decode far past its declared
// size, where the decompressor no longer reports progress; so every write
// keeps the window's events flowing and ends the check on Stop.
class TCountingSink : public TStream {
public:
    explicit TCountingSink(const TRepairHost& host) : host_(host) {}

    int32_t Read(void*, int32_t) override { return 0; }
    int64_t Seek(int64_t, uint16_t) override { return written_; }
    int32_t Write(const void*, int32_t count) override {
        events_.Tick();
        if (!host_.RepairRunning.load()) throw EKzUserAbort();
        written_ += count;
        return count;
    }
    int64_t Written() const { return written_; }

private:
    const TRepairHost& host_;
    TEventsPacer events_;
    int64_t written_ = 0;
};

}  // namespace

void RequireUsableTempDir(const std::string& directory) { TTempFileStream probe(directory); }

bool VerifyEntryCrc(const TEntryRecord& entry, TStreamView& view, const TRepairHost& host, uint32_t& crc) {
    const THeaderImage& h = entry.header;
    if (h.flag & kFlagEncrypted) return false;
    const int64_t position = view.Position();
    TCountingSink decoded(host);
    bool verified = false;
    if (h.method <= kHighestKnownMethod) {
        try {
            TStream* source = &view;
            TKzUnzipHelper helper(&source, nullptr, &decoded);
            helper.DictionarySelector = (h.flag & kFlagImplode8KDictionary) ? 2 : 1;
            helper.PackedSize = static_cast<int64_t>(h.compressedSize);
            helper.UnpackedSize = static_cast<int64_t>(h.uncompressedSize);
            helper.MethodCode = static_cast<uint8_t>(h.method);
            helper.ExplodeTrees = (h.flag & kFlagImplode3Trees) ? 3 : 2;
            crc = helper.Decompress();
            verified = helper.StreamComplete() && static_cast<uint64_t>(decoded.Written()) >= h.uncompressedSize;
        } catch (const std::bad_alloc&) {
            throw;  // not the entry's fault: the repair cannot go on
        } catch (const std::exception&) {
            // Damaged data, a refused method or a Stop: the stored value stands.
        }
    }
    view.SetPosition(position);
    return verified;
}

TCrcCheck CorrectEntryCrc(TEntryRecord& entry, TStreamView& view, const TRepairHost& host) {
    TCrcCheck check;
    if (entry.header.compressedSize == 0) return check;
    view.SetPosition(0);
    uint32_t computed = 0;
    check.verified = VerifyEntryCrc(entry, view, host, computed);
    if (check.verified && computed != entry.header.crc32 && !view.TouchesUnreadable()) {
        host.RepairLog->Append("Fix the incorrect CRC: " + Hex8(entry.header.crc32) + "->" + Hex8(computed));
        entry.header.crc32 = computed;
        check.rewritten = true;
    }
    view.SetPosition(0);
    return check;
}

}  // namespace kelvane
