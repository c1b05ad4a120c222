// The methods decoded by the system's libraries (bzip2, LZMA, Zstandard,
// xz): streams made by the libraries' own encoders decode to the original
// bytes through the same frame as every method, and whatever the library
// refuses comes out as one of our messages naming the method and the cause.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_table.h"
#include "support/deflate_tools.h"
#include "support/library_encoders.h"
#include "support/sample_data.h"
#include "zipcore/exceptions.h"
#include "zipcore/zip_methods.h"

namespace kelvane {
namespace {

using test::Bytes;

struct MethodRow {
    const char* name;
    uint8_t method;
    bool endMarker;
    Bytes (*compress)(const Bytes&);
    friend void PrintTo(const MethodRow& row, std::ostream* os) { *os << row.name; }
};

const MethodRow kMethods[] = {
    {"Bzip2", kMethodBzip2, false, test::Bzip2Compress},
    {"LzmaWithEndMarker", kMethodLzma, true, [](const Bytes& d) { return test::ZipLzmaCompress(d, true); }},
    {"LzmaOfDeclaredSize", kMethodLzma, false, [](const Bytes& d) { return test::ZipLzmaCompress(d, false); }},
    {"Zstandard", kMethodZstandard, false, test::ZstandardCompress},
    {"Xz", kMethodXz, false, test::XzCompress},
};

// Text and random stretches, so that every library writes several blocks
// and the output passes many flush points.
const Bytes& Original() {
    static const Bytes data = [] {
        Bytes d = test::Text(300'000, 7);
        const Bytes noise = test::RandomBytes(70'000, 8);
        d.insert(d.begin() + 100'000, noise.begin(), noise.end());
        return d;
    }();
    return data;
}

class LibraryMethod : public ::testing::TestWithParam<MethodRow> {
protected:
    test::DecodeOptions Options() const {
        return {.method = GetParam().method, .unpackedSize = static_cast<int64_t>(Original().size()),
                .endMarker = GetParam().endMarker};
    }
    Bytes Packed() const { return GetParam().compress(Original()); }
};

TEST_P(LibraryMethod, DecodesToTheOriginalWithItsCrcAndAscendingProgress) {
    std::vector<int> percents;
    test::DecodeOptions options = Options();
    options.progress = [&](uint8_t percent, bool&) { percents.push_back(percent); };
    const test::DecodeResult r = test::Decode(Packed(), options);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.output == Original());
    EXPECT_EQ(r.crc, test::ZlibCrc32(Original()));
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()) &&
                std::adjacent_find(percents.begin(), percents.end()) == percents.end());
    EXPECT_EQ(percents.back(), 100);
}

// A stream the damaged file cuts off proves nothing: it ends incomplete
// or is refused, and never passes for whole.
TEST_P(LibraryMethod, CutOffStreamIsNeverComplete) {
    Bytes packed = Packed();
    packed.resize(packed.size() / 2);
    const test::DecodeResult r = test::Decode(packed, Options());
    EXPECT_FALSE(r.complete);
    EXPECT_LT(r.output.size(), Original().size());
    if (!r.error.empty()) {
        EXPECT_EQ(r.error.rfind("Cannot decode ", 0), 0u) << r.error;
    }
}

TEST_P(LibraryMethod, FlippedByteIsRefusedOrDecodesToAnotherCrc) {
    Bytes packed = Packed();
    packed[packed.size() / 2] ^= 0x10;
    const test::DecodeResult r = test::Decode(packed, Options());
    if (r.error.empty()) {
        EXPECT_NE(r.crc, test::ZlibCrc32(Original()));
    } else {
        EXPECT_EQ(r.error.rfind("Cannot decode ", 0), 0u) << r.error;
    }
}

// A Stop asked for at the first progress report ends the decoding there,
// after the bytes decoded so far were written.
TEST_P(LibraryMethod, StopEndsItAfterTheWrittenOutput) {
    test::DecodeOptions options = Options();
    options.progress = [](uint8_t, bool& abort) { abort = true; };
    const test::DecodeResult r = test::Decode(Packed(), options);
    EXPECT_EQ(r.error, "Process aborted by user");
    EXPECT_FALSE(r.output.empty());
    EXPECT_LT(r.output.size(), Original().size());
    EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), Original().begin()));
}

INSTANTIATE_TEST_SUITE_P(Methods, LibraryMethod, ::testing::ValuesIn(kMethods), test::RowName());

// What a library says of data it refuses, as our message.
TEST(LibraryMethodMessages, NameTheMethodAndTheCause) {
    const Bytes text = test::Text(5000, 3);
    Bytes badLzmaHeader = test::ZipLzmaCompress(text, true);
    badLzmaHeader[2] = 4;
    Bytes hugeDictionary = test::ZipLzmaCompress(text, true);
    for (size_t i = 5; i < 9; ++i) hugeDictionary[i] = 0xFF;
    Bytes badXzCheck = test::XzCompress(text);
    badXzCheck[badXzCheck.size() - 20] ^= 0x01;  // inside the index and footer
    struct Case {
        const char* name;
        uint8_t method;
        bool endMarker;
        Bytes packed;
        const char* message;
    };
    const Case cases[] = {
        {"Bzip2WithoutHeader", kMethodBzip2, false, text, "Cannot decode bzip2 data - it does not start with a bzip2 header"},
        {"LzmaPropertiesOfFourBytes", kMethodLzma, true, badLzmaHeader,
         "Cannot decode LZMA data - its header gives 4 bytes of properties where the ZIP form has 5"},
        {"LzmaDictionaryOf4GiB", kMethodLzma, true, hugeDictionary,
         "Cannot decode LZMA data - it needs 4097 MiB of memory, more than the 1024 MiB allowed"},
        {"XzWithoutHeader", kMethodXz, false, text, "Cannot decode xz data - it does not start with an xz header"},
        {"XzDamagedIndex", kMethodXz, false, badXzCheck, "Cannot decode xz data - the data is damaged"},
        {"ZstandardWithoutFrame", kMethodZstandard, false, text,
         "Cannot decode Zstandard data - it does not start with a Zstandard frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::DecodeResult r =
            test::Decode(c.packed, {.method = c.method, .unpackedSize = 5000, .endMarker = c.endMarker});
        EXPECT_EQ(r.error, c.message);
    }
}

// An extractor refuses before it asks for a password: by the method when
// nothing here decodes it, by the version when it asks for features nobody
// here knows; a method that decodes is taken whatever version its writer set.
TEST(ExtractionRule, RefusesByMethodThenByVersion) {
    struct Case {
        const char* name;
        uint16_t method;
        uint16_t versionNeeded;
        const char* message;  // empty: extracted
    };
    const Case cases[] = {
        {"DeflatedVersion20", kMethodDeflated, 20, ""},
        {"Bzip2Version46", kMethodBzip2, 46, ""},
        {"LzmaVersion63", kMethodLzma, 63, ""},
        {"XzAsSevenZipWritesIt", kMethodXz, 20, ""},
        {"HighByteIgnored", kMethodZstandard, 0x0B3F, ""},
        {"PpmdRefusedByMethod", kMethodPpmd, 63, "Method 98 (PPMd) is not supported."},
        {"AesRefusedByMethod", kMethodAes, 51, "Method 99 (AES encrypted) is not supported."},
        {"MethodFirst", 7, 99, "Method 7 (tokenized) is not supported."},
        {"WholeMethodNumber", 0x0108, 20, "Method 264 (unknown) is not supported."},
        {"VersionBeyondKnown", kMethodDeflated, 64, "Cannot extract file - newer version required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        try {
            RequireExtractable(c.method, c.versionNeeded);
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.message);
    }
}

}  // namespace
}  // namespace kelvane
