// The new directory, made from the local headers read back from the output,
// holds record for record what each entry's central record says, whatever
// the entries carry (metadata kept or not, alike or not from one entry to
// the next, a comment, text attributes, ZIP64 sizes, other extra blocks);
// python3's zipfile reads the metadata back from it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "engine/central_directory.h"
#include "engine/entry_writer.h"
#include "platform/file_handle.h"
#include "streams/buffered_stream64.h"
#include "streams/chunked_copy.h"
#include "streams/stream64.h"
#include "streams/stream_view.h"
#include "support/case_table.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::TempDir;

// The high byte is the host system, which zipfile gives back as `create_system`: 0x03 here, so the
// rows using it list a 3.
constexpr uint16_t kUnixHost = 0x031E;
// The mode sits in the upper half of the external attributes, so the listing's `external_attr >>
// 16` gives 0o100644 back.
constexpr uint32_t kRegularFileMode = 0100644u << 16;

// The comment is copied up to its terminating NUL, which is left out, so the buffer's size is the
// comment's length.
TCentralMetadata Metadata(uint16_t versionMadeBy, uint32_t attributes, const char* comment = "") {
    return {versionMadeBy, attributes, ByteBuffer(comment, comment + std::char_traits<char>::length(comment))};
}

// One row: `change` edits a fresh stored entry. The internal attributes are passed beside it
// because `Add` and `CentralRecordBytes` take them as a separate argument. A row need not set the
// name or extra field lengths, which `WriteArchive` fills in afterwards.
struct EntryCase {
    const char* name;
    std::function<void(TEntryRecord&, uint16_t& internalAttributes)> change;
    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

// In the order they are written: each row also stands after the one above.
const std::vector<EntryCase>& EntryCases() {
    // A row's index becomes its file name, and the zipfile test lists the rows in this order, so
    // adding, moving or removing one means changing that listing too.
    static const std::vector<EntryCase> cases = {
        {"NoMetadata", [](TEntryRecord&, uint16_t&) {}},
        {"UnixMode", [](TEntryRecord& e, uint16_t&) { e.metadata = Metadata(kUnixHost, kRegularFileMode); }},
        {"SameUnixModeAgain", [](TEntryRecord& e, uint16_t&) { e.metadata = Metadata(kUnixHost, kRegularFileMode); }},
        {"WithAComment",
         [](TEntryRecord& e, uint16_t&) { e.metadata = Metadata(kUnixHost, kRegularFileMode, "said of it"); }},
        {"NoMetadataBetween", [](TEntryRecord&, uint16_t&) {}},
        {"FolderOfAnotherHost",
         [](TEntryRecord& e, uint16_t&) {
             // The high byte is 0, so the listing shows host 0, and 0x10 lies in the low half of
             // the attributes, so the mode prints as 0o0. The new name replaces f05.txt.
             e.metadata = Metadata(0x0014, 0x10), e.fileName = {'d', '/'};
         }},
        {"TextAttribute", [](TEntryRecord&, uint16_t& internal) { internal = 1; }},
        {"OtherExtraBlocksAroundAZip64Field",
         [](TEntryRecord& e, uint16_t&) {
             // Three blocks, each with a two-byte id and a two-byte length, low byte first: 5
             // bytes of data, then id 1 with 8 bytes, then an empty one, 25 bytes in all. The
             // sizes still fit in 32 bits, so the listing must show 5 and not the nines.
             e.extraField = {0x55, 0x54, 5, 0, 1, 2, 3, 4, 5, 0x01, 0, 8, 0, 9, 9, 9, 9, 9, 9, 9, 9, 0x75, 0x78, 0, 0};
         }},
        {"SizesBeyond4GiB", [](TEntryRecord& e, uint16_t&) { e.header.uncompressedSize = uint64_t{5} << 32; }},
        {"DataDescriptor", [](TEntryRecord& e, uint16_t&) { e.header.flag |= kFlagDataDescriptor; }},
    };
    return cases;
}

// A stored entry of the first five bytes of the source.
TEntryRecord StoredEntry(size_t i) {
    TEntryRecord e;
    // Two digits keep the names distinct for up to 100 rows: row 7 becomes f07.txt.
    e.fileName = {'f', static_cast<uint8_t>('0' + i / 10), static_cast<uint8_t>('0' + i % 10), '.', 't', 'x', 't'};
    e.header.versionNeeded = 10;
    e.header.crc32 = 0x3610A686;  // "hello"
    e.header.compressedSize = 5;
    e.header.uncompressedSize = 5;
    return e;
}

class CentralDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { test::WriteFileBytes(dir_ / "source", test::ToBytes("hello")); }

    // Writes every row's entry and the directory; gives what each entry's
    // own central record is, in order.
    ByteBuffer WriteArchive(size_t memoryLimit) {
        // Every row copies its data from this one source. The streams are closed on return, so
        // callers can read the finished archive from disk.
        TFileBufferedStream64 source(dir_ / "source", kRepairBufferCapacity);
        TFileStream64 target(dir_ / "out.zip", kCreateMode);
        TCentralDirectory directory(dir_.Path().string(), memoryLimit);
        ByteBuffer expected;
        for (size_t i = 0; i < EntryCases().size(); ++i) {
            TEntryRecord entry = StoredEntry(i);
            uint16_t internal = 0;
            EntryCases()[i].change(entry, internal);
            // Set after `change`, since a row may replace the name or the extra field: "d/" gives
            // 2 where the usual names give 7.
            entry.header.fileNameLength = static_cast<uint16_t>(entry.fileName.size());
            entry.header.extraFieldLength = static_cast<uint16_t>(entry.extraField.size());
            // The view covers the compressed size, so the row that declares 5 << 32 uncompressed
            // bytes still writes just five.
            TStreamView view(source, 0, entry.header.compressedSize);
            EXPECT_TRUE(WriteLocalEntry(target, entry, view, TCopyWatch{}));
            // Both this call and the expected record take the entry after it has been written, so
            // they see the same state of it.
            directory.Add(entry, internal);
            const ByteBuffer record = CentralRecordBytes(entry, internal);
            expected.insert(expected.end(), record.begin(), record.end());
        }
        // Taken between the last entry and the directory, so it marks where the first central
        // record begins.
        directoryStart_ = target.Position();
        const std::atomic<bool> running = true;
        directory.WriteTo(target, running);
        return expected;
    }

    TempDir dir_;
    int64_t directoryStart_ = 0;
};

TEST_F(CentralDirectoryTest, RecordsAreThoseOfTheEntriesWrittenInMemoryOrSpilled) {
    for (const size_t limit : {size_t{1}, size_t{64}, kSpillMemoryLimit}) {
        SCOPED_TRACE(limit);
        const ByteBuffer expected = WriteArchive(limit);
        const test::Bytes archive = test::ReadFileBytes(dir_ / "out.zip");
        const test::Bytes directory(archive.begin() + directoryStart_, archive.end());
        // What closes the archive follows the records, so the directory may be longer than
        // expected. A shorter one must stop here, or the range below would run past its end.
        ASSERT_GE(directory.size(), expected.size());
        EXPECT_EQ(test::Bytes(directory.begin(), directory.begin() + static_cast<ptrdiff_t>(expected.size())),
                  expected);
    }
}

TEST_F(CentralDirectoryTest, ZipfileReadsTheMetadataBack) {
    WriteArchive(64);
    std::string listing;
    ASSERT_EQ(test::RunPython("import sys, zipfile\n"
                              "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                              "    print(i.filename, i.create_system, oct(i.external_attr >> 16), i.internal_attr,\n"
                              "          i.comment.decode(), i.file_size)\n",
                              {dir_ / "out.zip"}, &listing),
              0);
    // An empty comment leaves two spaces before the size. f08.txt shows 5 * 2^32 = 21474836480,
    // which does not fit in a 32-bit field.
    EXPECT_EQ(listing,
              "f00.txt 0 0o0 0  5\n"
              "f01.txt 3 0o100644 0  5\n"
              "f02.txt 3 0o100644 0  5\n"
              "f03.txt 3 0o100644 0 said of it 5\n"
              "f04.txt 0 0o0 0  5\n"
              "d/ 0 0o0 0  5\n"
              "f06.txt 0 0o0 1  5\n"
              "f07.txt 0 0o0 0  5\n"
              "f08.txt 0 0o0 0  21474836480\n"
              "f09.txt 0 0o0 0  5\n");
}

// A place where no local header stands cannot give a record.
TEST_F(CentralDirectoryTest, NoLocalHeaderToReadBackRaisesReadError) {
    TFileStream64 target(dir_ / "out.zip", kCreateMode);
    const test::Bytes junk(100, 'x');
    target.Write(junk.data(), static_cast<int32_t>(junk.size()));
    TCentralDirectory directory(dir_.Path().string());
    TEntryRecord entry = StoredEntry(0);
    // From offset 10, 90 bytes remain, more than the 30 fixed bytes of a local header and the
    // seven of the name, so the failure comes from what stands there and not from the file ending
    // early.
    entry.localHeaderOffset = 10;
    // Outside the expectation below: adding the entry must succeed, and the error is due when the
    // directory is written.
    directory.Add(entry, 0);
    const std::atomic<bool> running = true;
    EXPECT_THROW(directory.WriteTo(target, running), EReadError);
}

}  // namespace
}  // namespace kelvane
