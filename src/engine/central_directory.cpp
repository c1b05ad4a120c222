#include "engine/central_directory.h"

#include <algorithm>

#include "engine/entry_writer.h"
#include "platform/exceptions.h"
#include "streams/stream64.h"

namespace kelvane {

namespace {

constexpr size_t kReadChunk = 1 << 20;

// The length of the central record starting at `p`, with `available` bytes
// there; 0 when not all of it is there yet.
size_t RecordLength(const uint8_t* p, size_t available) {
    if (available < 4 + TCentralFixedPart::kSize) return 0;
    const size_t length = 46 + size_t{LoadLe16(p + 28)} + LoadLe16(p + 30) + LoadLe16(p + 32);
    return length <= available ? length : 0;
}

}  // namespace

TCentralDirectory::TCentralDirectory(std::string spillFolder, size_t memoryLimit)
    : records_(std::move(spillFolder), memoryLimit) {}

void TCentralDirectory::Add(const TEntryRecord& entry, uint16_t internalAttributes) {
    records_.Append(CentralRecordBytes(entry, internalAttributes));
    ++count_;
}

void TCentralDirectory::WriteTo(TFileStream64& target, const std::atomic<bool>& running,
                                const ByteBuffer& archiveComment) {
    // A Stop that ended the scan asked for the entries found so far, so their
    // directory is written in full; only a Stop arriving during this write
    // cuts it short.
    const bool stoppable = running.load();
    const int64_t directoryStart = target.Position();
    uint64_t written = 0;
    bool stopped = false;
    // Writes the whole records at the front of `bytes` in one go; gives how many bytes they took.
    const auto writeRecords = [&](const uint8_t* bytes, size_t available) {
        size_t used = 0;
        while (!stopped) {
            const size_t length = RecordLength(bytes + used, available - used);
            if (length == 0) break;
            if (stoppable && !running.load()) {
                stopped = true;
                break;
            }
            used += length;
            ++written;
        }
        if (used > 0) target.Write(bytes, static_cast<int32_t>(used));
        return used;
    };
    ByteBuffer chunk;
    for (uint64_t at = 0; at < records_.Size() && !stopped;) {
        const size_t kept = chunk.size();
        chunk.resize(kept + static_cast<size_t>(std::min<uint64_t>(kReadChunk, records_.Size() - at)));
        records_.Read(at, std::span(chunk).subspan(kept));
        at += chunk.size() - kept;
        chunk.erase(chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(writeRecords(chunk.data(), chunk.size())));
    }

    TEndOfCentralDir end;
    end.entryCount = written;  // the records actually there, so the archive stays consistent
    end.directorySize = static_cast<uint64_t>(target.Position() - directoryStart);
    end.directoryOffset = static_cast<uint64_t>(directoryStart);
    end.comment = archiveComment;
    const ByteBuffer bytes = end.Serialize();
    target.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace kelvane
