#include "engine/central_directory.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entry_writer.h"
#include "platform/exceptions.h"
#include "streams/stream64.h"

namespace kelvane {

namespace {

// What a kept record says besides its offset.
constexpr uint64_t kHasMetadata = 1 << 0;
constexpr uint64_t kSameMetadata = 1 << 1;  // as the previous entry's: not kept again
constexpr int kInternalAttributesShift = 2;

bool SameMetadata(const TCentralMetadata& a, const TCentralMetadata& b) {
    return a.versionMadeBy == b.versionMadeBy && a.externalAttributes == b.externalAttributes &&
           a.fileComment == b.fileComment;
}

// The output's local headers, read back in rising order of their offsets a
// block at a time.
class TWrittenHeaders {
public:
    explicit TWrittenHeaders(int handle) : handle_(handle) {}

    // The entry whose local header stands at `offset`: its header with the
    // sizes of its ZIP64 field, name and extra field. Raises EReadError
    // when no local header can be read there.
    TEntryRecord At(uint64_t offset) {
        std::array<uint8_t, 4 + THeaderImage::kSize> fixed{};
        Read(offset, fixed);
        if (LoadLe32(fixed.data()) != kLocalHeaderSignature) throw EReadError();
        TEntryRecord record;
        record.header = THeaderImage::Parse(std::span(fixed).subspan<4>());
        record.localHeaderOffset = offset;
        record.fileName.resize(record.header.fileNameLength);
        record.extraField.resize(record.header.extraFieldLength);
        Read(offset + fixed.size(), record.fileName);
        Read(offset + fixed.size() + record.fileName.size(), record.extraField);
        ApplyZip64Field(record.extraField, record.header);
        return record;
    }

private:
    static constexpr size_t kBlockSize = 256 << 10;

    void Read(uint64_t position, std::span<uint8_t> into) {
        if (position < blockStart_ || position + into.size() > blockStart_ + block_.size()) Fill(position, into.size());
        std::copy_n(block_.begin() + static_cast<ptrdiff_t>(position - blockStart_), into.size(), into.begin());
    }

    void Fill(uint64_t position, size_t needed) {
        block_.resize(std::max(kBlockSize, needed));
        size_t got = 0;
        while (got < block_.size()) {
            const ssize_t n =
                pread(handle_, block_.data() + got, block_.size() - got, static_cast<off_t>(position + got));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        block_.resize(got);
        blockStart_ = position;
        if (got < needed) throw EReadError();
    }

    int handle_;
    std::vector<uint8_t> block_;
    uint64_t blockStart_ = 0;
};

}  // namespace

TCentralDirectory::TCentralDirectory(std::string spillFolder, size_t memoryLimit)
    : records_(std::move(spillFolder), memoryLimit) {}

void TCentralDirectory::Add(const TEntryRecord& entry, uint16_t internalAttributes) {
    const std::optional<TCentralMetadata>& metadata = entry.metadata;
    const bool same = metadata && lastMetadata_ && SameMetadata(*metadata, *lastMetadata_);
    record_.Clear();
    record_.Number(uint64_t{internalAttributes} << kInternalAttributesShift | (metadata ? kHasMetadata : 0) |
                   (same ? kSameMetadata : 0));
    record_.Signed(static_cast<int64_t>(entry.localHeaderOffset - lastOffset_));
    if (metadata && !same) {
        record_.Number(metadata->versionMadeBy);
        record_.Number(metadata->externalAttributes);
        record_.Text(std::string_view(reinterpret_cast<const char*>(metadata->fileComment.data()),
                                      metadata->fileComment.size()));
        lastMetadata_ = metadata;
    }
    records_.Append(record_.Bytes());
    lastOffset_ = entry.localHeaderOffset;
    ++count_;
}

void TCentralDirectory::WriteTo(TFileStream64& target, const std::atomic<bool>& running,
                                const ByteBuffer& archiveComment) {
    // A Stop that ended the scan asked for the entries found so far, so their
    // directory is written in full; only a Stop arriving during this write
    // cuts it short.
    const bool stoppable = running.load();
    const int64_t directoryStart = target.Position();
    target.Flush();  // the last entries' headers are read back through the handle
    TWrittenHeaders written(target.Handle());
    TPackedReader in(records_);
    uint64_t offset = 0;
    std::optional<TCentralMetadata> metadata;
    uint64_t count = 0;
    for (; count < count_ && !(stoppable && !running.load()); ++count) {
        const uint64_t flags = in.Number();
        offset += static_cast<uint64_t>(in.Signed());
        if ((flags & (kHasMetadata | kSameMetadata)) == kHasMetadata) {
            metadata.emplace();
            metadata->versionMadeBy = static_cast<uint16_t>(in.Number());
            metadata->externalAttributes = static_cast<uint32_t>(in.Number());
            const std::string comment = in.Text();
            metadata->fileComment.assign(comment.begin(), comment.end());
        }
        TEntryRecord entry = written.At(offset);
        if (flags & kHasMetadata) entry.metadata = metadata;
        const ByteBuffer bytes = CentralRecordBytes(entry, static_cast<uint16_t>(flags >> kInternalAttributesShift));
        target.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    TEndOfCentralDir end;
    end.entryCount = count;  // the records actually there, so the archive stays consistent
    end.directorySize = static_cast<uint64_t>(target.Position() - directoryStart);
    end.directoryOffset = static_cast<uint64_t>(directoryStart);
    end.comment = archiveComment;
    const ByteBuffer bytes = end.Serialize();
    target.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace kelvane
