#include "sfxarchive/central_directory.h"

#include <limits>

#include "platform/exceptions.h"
#include "zipcore/archive_exceptions.h"

namespace kelvane {

TCentralDirectory::TCentralDirectory(const std::string& fileName) : stream_(fileName, fmOpenRead | fmShareDenyNone) {}

void TCentralDirectory::Load(uint64_t start, int64_t end, const TLoadProgress& progress) {
    checkpoints_.clear();
    count_ = 0;
    next_ = kPositionUnknown;
    slot_.reset();
    stream_.SetPosition(static_cast<int64_t>(start));
    while (stream_.Position() != end) {
        // Entries are counted in 32 bits; more records than that would take
        // a directory of about 100 GB.
        if (count_ == std::numeric_limits<int32_t>::max()) throw EKzZipInvalid();
        if (count_ % kCheckpointStride == 0) checkpoints_.push_back(stream_.Position());
        TKzZipDirectoryFileHeader record;
        record.Read(stream_);
        if (!record.SignatureIs(kCentralHeaderSignature)) throw EKzZipInvalid();
        ++count_;
        progress(count_);
    }
}

TKzZipItem& TCentralDirectory::Item(int32_t index) {
    if (!slot_ || slotIndex_ != index) {
        slot_.reset();
        slot_.emplace(ReadRecord(index));
        slotIndex_ = index;
    }
    return *slot_;
}

TKzZipItem TCentralDirectory::ItemCopy(int32_t index) { return TKzZipItem(ReadRecord(index)); }

TKzZipDirectoryFileHeader TCentralDirectory::ReadRecord(int32_t index) {
    if (index < 0 || index >= count_) throw ERangeError();
    // From the stream's position when the record lies ahead within the
    // stride, else from the nearest checkpoint before it.
    if (index < next_ || index - next_ >= kCheckpointStride) {
        const int32_t checkpoint = index / kCheckpointStride;
        stream_.SetPosition(checkpoints_[static_cast<size_t>(checkpoint)]);
        next_ = checkpoint * kCheckpointStride;
    }
    for (;;) {
        const int32_t reading = next_;
        // Until the record is read whole, the position is unknown.
        next_ = kPositionUnknown;
        TKzZipDirectoryFileHeader record;
        record.Read(stream_);
        if (!record.SignatureIs(kCentralHeaderSignature)) throw EKzZipInvalid();
        next_ = reading + 1;
        if (reading == index) return record;
    }
}

}  // namespace kelvane
