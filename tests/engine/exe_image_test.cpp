// The length of the executable image in front of a damaged self-extracting
// file, by its PE or ELF headers: declared ends, hostile headers, and ELF
// files cross-checked with readelf.
#include <gtest/gtest.h>

#include <functional>

#include "engine/exe_image.h"
#include "streams/buffered_stream64.h"
#include "support/case_table.h"
#include "support/exe_images.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::ElfPart;
using test::ElfShape;
using test::TempDir;

// Stands for a length known only once a row's image is built. Rows use it where the headers are
// expected to give no usable end, and -1 can't be mistaken for a real one.
constexpr int64_t kFileSize = -1;  // an expected end: the file's own size

// Opens the file itself, so it serves installed programs as well as images built here. The
// position starts at 7 instead of 0, because a probe that finished by rewinding to the start would
// otherwise pass the position check.
int64_t ImageEndOf(const std::string& file) {
    TFileBufferedStream64 source(file, 1 << 16);
    source.SetPosition(7);
    const int64_t end = GetExeImageEnd(source);
    EXPECT_EQ(source.Position(), 7) << "the probe must leave the position as it was";
    return end;
}

// Goes through a real file because the other overload takes a path. `dir` is declared here so that
// it lasts until the probe has returned.
int64_t ImageEndOf(const Bytes& image) {
    TempDir dir;
    test::WriteFileBytes(dir / "image.exe", image);
    return ImageEndOf(dir / "image.exe");
}

// Overwrites four bytes in place and never grows the image, so `offset + 4` must not exceed its
// size; nothing here checks that.
void PutLe32At(Bytes& bytes, size_t offset, uint32_t value) {
    Bytes field;
    test::PutLe32(field, value);
    std::copy(field.begin(), field.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Writes the low half first, as a little-endian field needs: 1 << 40 becomes 0 at `offset` and
// 0x100 at `offset + 4`. It suits only images in that byte order.
void PutLe64At(Bytes& bytes, size_t offset, uint64_t value) {
    PutLe32At(bytes, offset, static_cast<uint32_t>(value));
    PutLe32At(bytes, offset + 4, static_cast<uint32_t>(value >> 32));
}

void PutLe16At(Bytes& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

struct ImageCase {
    const char* name;
    // A function instead of finished bytes, so an image is built when its test runs and not while
    // the static table is initialised.
    std::function<Bytes()> image;
    int64_t end;  // or kFileSize
    friend void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }
};

class ImageEnd : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageEnd, IsWhatTheHeadersDeclare) {
    const ImageCase& c = GetParam();
    const Bytes image = c.image();
    // The sentinel is resolved against the bytes just built, so a row that cuts its image expects
    // the shortened size.
    EXPECT_EQ(ImageEndOf(image), c.end == kFileSize ? static_cast<int64_t>(image.size()) : c.end);
}

// The PE signature at 64, the COFF file header, the optional header: the
// section table behind them does not count.
constexpr int64_t kPeHeadersEnd = 64 + 24 + 224;

// Leaves the file ending right behind the table's four-byte length field, so the declared length
// reaches past the data. With `at` 1180 and `length` 77 the file has 1184 bytes, yet the expected
// end is 1257.
Bytes WithStringTable(Bytes image, size_t at, uint32_t length) {
    image.resize(at + 4, 0);
    PutLe32At(image, at, length);
    return image;
}

// Each section is a pair of raw offset and raw size. The furthest end need not come last in the
// table: 4096 + 295904 gives 300000 in the middle of the first row. In the second row 100 + 20
// stays below the headers' 312. 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits, and that row
// expects the headers' end. A symbol takes 18 bytes, so one symbol at 5000 ends at 5018 even where
// no string table length can be read.
const ImageCase kPeCases[] = {
    {"SectionsEndFurthest", [] { return test::PeImage({{1024, 512}, {4096, 295904}, {2048, 100}}); }, 300000},
    {"HeadersEndFurthest", [] { return test::PeImage({{0, 0}, {100, 20}}); }, kPeHeadersEnd},
    {"RawEndWrapsIn32Bits", [] { return test::PeImage({{0xFFFFFFF0u, 0x20}}); }, kPeHeadersEnd},
    {"SymbolsThenStringTable",
     [] { return WithStringTable(test::PeImage({{1024, 512}}, 64, 1000, 10), 1000 + 18 * 10, 77); }, 1180 + 77},
    {"StringTableBeyondTheFile", [] { return test::PeImage({{1024, 512}}, 64, 5000, 1); }, 5018},
    {"NoPeSignature",
     [] {
         Bytes image = test::PeImage({{1024, 300000}});
         // Spoils the first letter of the signature, which sits at 64. The 301024 that the section
         // declares must then not be used.
         image[64] = 'N';
         return image;
     },
     kFileSize},
    {"NegativeHeaderOffset",
     [] {
         Bytes image = test::PeImage({{1024, 300000}});
         // Offset 60 of the DOS header holds the position of the PE header. With only the top bit
         // set, the value is negative when read as a signed 32-bit number.
         PutLe32At(image, 60, 0x80000000u);
         return image;
     },
     kFileSize},
    {"HeaderOffsetPastTheEnd",
     [] {
         Bytes image = test::PeImage({{1024, 300000}});
         // Also a bad PE header position, but a positive one (1048576), so a check for negative
         // values alone would let it through.
         PutLe32At(image, 60, 1u << 20);
         return image;
     },
     kFileSize},
    {"SectionTableCutShort",
     [] {
         Bytes image = test::PeImage({{1024, 300000}, {0, 0}, {0, 0}});
         // A PE section header takes 40 bytes, so 41 is one whole entry and one byte more. The
         // file's size is expected even though the first section was given an end at 301024: a
         // table that can't be read in full doesn't count in part.
         image.resize(image.size() - 41);
         return image;
     },
     kFileSize},
    {"ShorterThanTheDosHeader", [] { return test::ToBytes("MZ and nothing more"); }, kFileSize},
    {"NotAnExecutable", [] { return test::ToBytes(std::string(400, 'x')); }, kFileSize},
};
INSTANTIATE_TEST_SUITE_P(Pe, ImageEnd, ::testing::ValuesIn(kPeCases), test::RowName());

// A 64-bit little-endian image whose header `bend` changes.
Bytes BentElf(const std::function<void(Bytes&, const test::ElfHeaderFields&)>& bend) {
    // The segment ends at 400 and the section at 700, so a change that only takes the program
    // headers out of play still leaves 700 as the answer.
    Bytes image = test::ElfImage({.segments = {{0, 400}}, .sections = {{600, 100}}}, 1000);
    bend(image, test::ElfFieldsOf(true));
    return image;
}

// A table that can't be read, or an end that doesn't fit a signed 64-bit position, gives up the
// headers altogether and expects the file's size. 0x7FFFFFFFFFFFFFF0 + 0x20 passes the largest
// signed value, and 16 + ~0 would wrap to 15. A segment that merely ends beyond the file is
// believed, hence 4000. Section type 8 is NOBITS, which holds no file bytes, so 900 + 5000 is
// ignored and 200 + 100 gives 300.
const ImageCase kHostileElfCases[] = {
    {"ProgramTableOutsideTheFile", [] { return BentElf([](Bytes& b, auto f) { PutLe64At(b, f.phoff, 1ull << 40); }); },
     kFileSize},
    {"EmptyTableAtAFarOffset",
     [] {
         // With a count of zero the offset has no meaning, so this must not be treated like the
         // row above, where the same offset comes with entries.
         return BentElf([](Bytes& b, auto f) {
             PutLe16At(b, f.phnum, 0);
             PutLe64At(b, f.phoff, 1ull << 40);
         });
     },
     700},
    {"SectionTableCutShort", [] { return BentElf([](Bytes& b, auto f) { PutLe16At(b, f.shnum, 40); }); }, kFileSize},
    {"MostEntriesOfTheLargestSize",
     [] {
         // 65535 entries of 65535 bytes make 4294836225 bytes, which overflows a signed 32-bit
         // product, so the table size has to be computed in a wider type.
         return BentElf([](Bytes& b, auto f) {
             PutLe16At(b, f.phnum, 0xFFFF);
             PutLe16At(b, f.phentsize, 0xFFFF);
         });
     },
     kFileSize},
    {"EntriesOfSizeZero", [] { return BentElf([](Bytes& b, auto f) { PutLe16At(b, f.phentsize, 0); }); }, kFileSize},
    {"EntriesTooSmallForTheirFields", [] { return BentElf([](Bytes& b, auto f) { PutLe16At(b, f.shentsize, 16); }); },
     kFileSize},
    {"SegmentEndBeyond64BitPositions",
     [] { return test::ElfImage({.segments = {{0x7FFF'FFFF'FFFF'FFF0ull, 0x20}}}, 1000); }, kFileSize},
    {"SectionSizeBeyond64BitPositions",
     [] { return test::ElfImage({.sections = {{16, ~0ull}}}, 1000); }, kFileSize},
    {"UnknownClass",
     [] {
         Bytes image = test::ElfImage({.segments = {{0, 4000}}}, 1000);
         // Byte 4 of an ELF file is its class: 1 for 32-bit and 2 for 64-bit. Any other value
         // leaves the layout of the header unknown.
         image[4] = 3;
         return image;
     },
     kFileSize},
    {"HeaderCutOff",
     [] {
         Bytes image = test::ElfImage({.segments = {{0, 4000}}});
         // A 64-bit ELF header takes 64 bytes and a 32-bit one 52, so 40 bytes can't hold either.
         image.resize(40);
         return image;
     },
     kFileSize},
    {"CutOffImage", [] { return test::ElfImage({.segments = {{0, 4000}}}, 1000); }, 4000},
    {"NoBitsSectionTakesNoRoom", [] { return test::ElfImage({.sections = {{900, 5000, 8}, {200, 100}}}, 1000); }, 300},
};
INSTANTIATE_TEST_SUITE_P(HostileElf, ImageEnd, ::testing::ValuesIn(kHostileElfCases), test::RowName());

// readelf's view of the same file: the furthest end of the ELF header, the
// two header tables, the segments and the sections that hold file bytes.
int64_t ReadelfImageEnd(const std::string& file) {
    std::string out;
    // With -W readelf prints each table row on one line. Segment rows carry the file offset in
    // column 1 and the file size in column 4. Section rows are searched for the address, a hex
    // word of 8 or 16 digits followed by two more hex words, because the first section has no name
    // and fixed columns would shift. The type stands just before the address, the offset and size
    // just after it.
    const int status = test::RunPython(
        "import re, subprocess, sys\n"
        "text = subprocess.run(['readelf', '-h', '-l', '-S', '-W', sys.argv[1]], capture_output=True, text=True).stdout\n"
        "def num(label):\n"
        "    return int(re.search(label + r':\\s+(\\d+)', text).group(1))\n"
        "ends = [num('Size of this header'),\n"
        "        num('Start of program headers') + num('Size of program headers') * num('Number of program headers'),\n"
        "        num('Start of section headers') + num('Size of section headers') * num('Number of section headers')]\n"
        "for line in text.splitlines():\n"
        "    t = line.split()\n"
        "    if len(t) >= 7 and t[1].startswith('0x') and t[4].startswith('0x'):\n"
        "        ends.append(int(t[1], 16) + int(t[4], 16))\n"
        "    if line.lstrip().startswith('[') and ']' in line:\n"
        "        t = line.split(']', 1)[1].split()\n"
        "        for i in range(1, len(t) - 2):\n"
        "            if len(t[i]) in (8, 16) and all(c in '0123456789abcdef' for c in t[i] + t[i + 1] + t[i + 2]):\n"
        "                if t[i - 1] != 'NOBITS':\n"
        "                    ends.append(int(t[i + 1], 16) + int(t[i + 2], 16))\n"
        "                break\n"
        "print(max(ends))\n",
        {file}, &out);
    // GoogleTest's ASSERT macros need a function that returns void, so the status can only be an
    // EXPECT here.
    EXPECT_EQ(status, 0) << out;
    return std::stoll(out);
}

TEST(ImageEnd, SystemProgramAgreesWithReadelf) {
    // These files come from a real linker, so they also check the probe against layouts that the
    // test's own image builder didn't produce.
    for (const char* program : {"/bin/true", "/usr/bin/readelf"}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(ImageEndOf(program), ReadelfImageEnd(program));
    }
}

struct ElfCase {
    const char* name;
    ElfShape shape;
    friend void PrintTo(const ElfCase& c, std::ostream* os) { *os << c.name; }
};

class ElfImageEnd : public ::testing::TestWithParam<ElfCase> {};

// Every class and byte order, the furthest end in a different place each time.
TEST_P(ElfImageEnd, AgreesWithReadelf) {
    TempDir dir;
    const Bytes image = test::ElfImage(GetParam().shape, 3000);
    test::WriteFileBytes(dir / "image", image);
    const int64_t expected = ReadelfImageEnd(dir / "image");
    EXPECT_EQ(ImageEndOf(dir / "image"), expected);
    // A probe that gives up returns the file's size, so a row whose true end equalled that size
    // would pass without its headers being read.
    EXPECT_NE(expected, static_cast<int64_t>(image.size())) << "a row should end somewhere else than the file";
}

// The fields are 64-bit, big-endian, segments, then sections. The expected ends are 3800, 2950,
// 2964, 2500 and 4096. In the third row the section at 2900 is NOBITS; if it counted, the end
// would be 3400.
const ElfCase kElfCases[] = {
    {"Little64SegmentFurthest", {true, false, {{0, 2000}, {2000, 1800}}, {{500, 100}}}},
    {"Big64SectionFurthest", {true, true, {{0, 2000}}, {{500, 100}, {2600, 350}}}},
    {"Little32SegmentFurthest", {false, false, {{64, 2900}}, {{100, 200}, {2900, 500, 8}}}},
    {"Big32SectionFurthest", {false, true, {{0, 1000}}, {{1000, 1500}, {300, 20}}}},
    {"Big32PastTheFile", {false, true, {{0, 4096}}, {}}},
};
INSTANTIATE_TEST_SUITE_P(Classes, ElfImageEnd, ::testing::ValuesIn(kElfCases), test::RowName());

}  // namespace
}  // namespace kelvane
