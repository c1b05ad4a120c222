#include "engine/crc_verification.h"

#include <cstdio>

#include "engine/repair_host.h"
#include "engine/progress_pacer.h"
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

// The decoded bytes on their way to the temporary file. A damaged entry may
// decode to gigabytes, far past its declared size, where the decompressor no
// longer reports progress; so every write keeps the window's events flowing
// and ends the check on Stop.
class TStoppableOutput : public TStream {
public:
    TStoppableOutput(TStream& output, const TRepairHost& host) : output_(output), host_(host) {}

    int32_t Read(void* buffer, int32_t count) override { return output_.Read(buffer, count); }
    int64_t Seek(int64_t offset, uint16_t origin) override { return output_.Seek(offset, origin); }
    int32_t Write(const void* buffer, int32_t count) override {
        events_.Tick();
        if (!host_.RepairRunning.load()) throw EKzUserAbort();
        return output_.Write(buffer, count);
    }

private:
    TStream& output_;
    const TRepairHost& host_;
    TEventsThrottle events_;
};

}  // namespace

bool VerifyEntryCrc(const TEntryRecord& entry, TStreamView& view, const TRepairHost& host, uint32_t& crc) {
    const THeaderImage& h = entry.header;
    if (h.flag & kFlagEncrypted) return false;
    const int64_t position = view.Position();
    TTempFileStream temporary(host.Options.TempDir);
    TStoppableOutput decoded(temporary, host);
    bool verified = false;
    if (h.method <= kHighestKnownMethod) {
        try {
            TStream* source = &view;
            TKzUnzipHelper helper(&source, nullptr, &decoded);
            helper.DictionarySelector = (h.flag & kFlagImplode8KDictionary) ? 2 : 1;
            helper.PackedSize = h.compressedSize;
            helper.UnpackedSize = h.uncompressedSize;
            helper.MethodCode = static_cast<uint8_t>(h.method);
            helper.ExplodeTrees = (h.flag & kFlagImplode3Trees) ? 3 : 2;
            crc = helper.Decompress();
            verified = true;
        } catch (const std::exception&) {
            // Damaged data, a refused method, a full temporary folder or a
            // Stop: the stored value stands.
        }
    }
    view.SetPosition(position);
    return verified;
}

void CorrectEntryCrc(TEntryRecord& entry, TStreamView& view, const TRepairHost& host) {
    if (entry.header.compressedSize == 0) return;
    view.SetPosition(0);
    uint32_t computed = 0;
    if (VerifyEntryCrc(entry, view, host, computed) && computed != entry.header.crc32) {
        host.RepairLog->Append("Fix the incorrect CRC: " + Hex8(entry.header.crc32) + "->" + Hex8(computed));
        entry.header.crc32 = computed;
    }
    view.SetPosition(0);
}

}  // namespace kelvane
