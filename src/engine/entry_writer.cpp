#include "engine/entry_writer.h"

#include "platform/exceptions.h"
#include "streams/chunked_copy.h"
#include "streams/stream64.h"
#include "streams/stream_view.h"

namespace kelvane {

void WriteRecord(TFileStream64& target, uint32_t signature, std::initializer_list<std::span<const uint8_t>> parts) {
    ByteBuffer bytes(4);
    StoreLe32(bytes.data(), signature);
    for (const auto part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    target.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void RequireCompleteWrites(const TFileStream64& target) {
    if (target.WriteError() != 0) throw EFWriteError(target.FileName(), target.WriteError());
}

void WriteLocalEntry(TFileStream64& target, TEntryRecord& record, TStreamView& view, uint32_t leadingZeros) {
    record.localHeaderOffset = static_cast<uint32_t>(target.Position());
    WriteRecord(target, kLocalHeaderSignature, {record.header.Serialize(), record.fileName, record.extraField});
    if (record.header.compressedSize != 0) {
        WriteZeros(target, leadingZeros);
        if (!view.CopyToFile(target)) {
            RequireCompleteWrites(target);
            throw EReadError();  // the entry's data could not be read in full
        }
    }
    if (record.header.flag & kFlagDataDescriptor) {
        const auto descriptor = SerializeDataDescriptor(record.header);
        target.Write(descriptor.data(), descriptor.size());
    }
    RequireCompleteWrites(target);
}

}  // namespace kelvane
