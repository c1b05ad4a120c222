#include "engine/central_directory.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/entry_writer.h"
#include "platform/exceptions.h"
#include "streams/stream64.h"

namespace kelvane {

namespace {

constexpr size_t kMemoryLimit = 8 << 20;
constexpr size_t kReadChunk = 1 << 20;

// The length of the central record starting at `p`, with `available` bytes
// there; 0 when not all of it is there yet.
size_t RecordLength(const uint8_t* p, size_t available) {
    if (available < 4 + TCentralFixedPart::kSize) return 0;
    const size_t length = 46 + size_t{LoadLe16(p + 28)} + LoadLe16(p + 30) + LoadLe16(p + 32);
    return length <= available ? length : 0;
}

}  // namespace

TCentralDirectory::TCentralDirectory(std::string spillFolder) : spillFolder_(std::move(spillFolder)) {}

TCentralDirectory::~TCentralDirectory() {
    if (spill_ >= 0) close(spill_);
}

void TCentralDirectory::Add(const TEntryRecord& entry, uint16_t internalAttributes) {
    const ByteBuffer record = CentralRecordBytes(entry, internalAttributes);
    pending_.insert(pending_.end(), record.begin(), record.end());
    ++count_;
    if (pending_.size() >= kMemoryLimit) Spill();
}

void TCentralDirectory::Spill() {
    if (spill_ < 0) {
        std::string pattern = spillFolder_ + "/.TovikDirectory.XXXXXX";
        spill_ = mkstemp(pattern.data());
        if (spill_ < 0) throw EFWriteError(pattern, errno);
        unlink(pattern.c_str());  // it lives on through its handle, and goes with it
    }
    for (size_t done = 0; done < pending_.size();) {
        const ssize_t n = pwrite(spill_, pending_.data() + done, pending_.size() - done,
                                 static_cast<off_t>(spilled_ + done));
        if (n <= 0) throw EFWriteError(spillFolder_, n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    spilled_ += pending_.size();
    pending_.clear();
}

void TCentralDirectory::WriteTo(TFileStream64& target, const std::atomic<bool>& running) {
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
    if (spill_ >= 0) {
        ByteBuffer chunk;
        for (uint64_t at = 0; at < spilled_ && !stopped;) {
            const size_t kept = chunk.size();
            chunk.resize(kept + static_cast<size_t>(std::min<uint64_t>(kReadChunk, spilled_ - at)));
            const ssize_t n = pread(spill_, chunk.data() + kept, chunk.size() - kept, static_cast<off_t>(at));
            if (n <= 0) throw EReadError();
            chunk.resize(kept + static_cast<size_t>(n));
            at += static_cast<uint64_t>(n);
            chunk.erase(chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(writeRecords(chunk.data(), chunk.size())));
        }
    }
    if (!stopped) writeRecords(pending_.data(), pending_.size());

    TEndOfCentralDir end;
    end.entryCount = written;  // the records actually there, so the archive stays consistent
    end.directorySize = static_cast<uint64_t>(target.Position() - directoryStart);
    end.directoryOffset = static_cast<uint64_t>(directoryStart);
    const ByteBuffer bytes = end.Serialize();
    target.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace kelvane
