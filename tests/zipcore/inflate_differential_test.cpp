// Inflate against independent encoders and decoders: zlib at every level and
// with the strategies that force fixed-code, stored and Huffman-only blocks,
// Info-ZIP zip at -1 to -9, and zlib's inflate on damaged streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "support/deflate_tools.h"
#include "support/sample_data.h"
#include "support/zip_entries.h"
#include "zipcore/unzip_helper.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::RandomBytes;
using test::Text;

// Records of counters, small numbers and runs, like tables in executables.
Bytes Binary(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b;
    for (uint32_t i = 0; b.size() < size; ++i) {
        const uint32_t record[4] = {i, i * 3 + 0x401000, static_cast<uint32_t>(random() % 256),
                                   random() % 7 == 0 ? 0u : 0xFFFFFFFFu};
        for (uint32_t v : record) {
            for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
        if (random() % 50 == 0) b.insert(b.end(), random() % 300, 0);
    }
    b.resize(size);
    return b;
}

// Text, binary and random data back to back.
Bytes Mixed(size_t size, uint32_t seed) {
    Bytes b = Text(size / 3, seed);
    const Bytes bin = Binary(size / 3, seed + 1);
    const Bytes rnd = RandomBytes(size - 2 * (size / 3), seed + 2);
    b.insert(b.end(), bin.begin(), bin.end());
    b.insert(b.end(), rnd.begin(), rnd.end());
    return b;
}

// Decodes with the true size declared and checks the bytes, the CRC and
// that every write but the last was a full 32768-byte buffer.
void ExpectDecodes(const Bytes& packed, const Bytes& data, const std::string& what) {
    const test::DecodeResult r = test::Decode(packed, {.unpackedSize = static_cast<int64_t>(data.size())});
    ASSERT_EQ(r.error, "") << what;
    ASSERT_EQ(r.output.size(), data.size()) << what;
    ASSERT_TRUE(r.output == data) << what;
    ASSERT_EQ(r.crc, test::ZlibCrc32(data)) << what;
    for (size_t i = 0; i + 1 < r.sink.Writes().size(); ++i) ASSERT_EQ(r.sink.Writes()[i].count, 32768) << what;
}

TEST(InflateDifferentialTest, ZlibLevelsAndStrategies) {
    using Generator = Bytes (*)(size_t, uint32_t);
    const std::pair<const char*, Generator> kinds[] = {
        {"random", RandomBytes}, {"text", Text}, {"binary", Binary}, {"mixed", Mixed}};
    const size_t smallSizes[] = {0, 1, 2, 3, 7, 100, 257, 258, 259, 1000, 32767, 32768, 32769, 100003};
    uint32_t seed = 1;
    for (const auto& [kind, make] : kinds) {
        for (size_t size : smallSizes) {
            const Bytes data = make(size, seed++);
            for (int level = 0; level <= 9; ++level) {
                ExpectDecodes(test::ZlibDeflate(data, level, Z_DEFAULT_STRATEGY), data,
                              std::string(kind) + " size " + std::to_string(size) + " level " + std::to_string(level));
            }
            for (int strategy : {Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED}) {
                ExpectDecodes(test::ZlibDeflate(data, 6, strategy), data,
                              std::string(kind) + " size " + std::to_string(size) + " strategy " + std::to_string(strategy));
            }
        }
    }
}

TEST(InflateDifferentialTest, ZlibLargeInputs) {
    const Bytes mixed = Mixed(24 << 20, 99);
    ExpectDecodes(test::ZlibDeflate(mixed, 6, Z_DEFAULT_STRATEGY), mixed, "24 MB mixed, level 6");
    const Bytes text = Text(6 << 20, 98);
    for (int level : {1, 9}) ExpectDecodes(test::ZlibDeflate(text, level, Z_DEFAULT_STRATEGY), text, "6 MB text");
    ExpectDecodes(test::ZlibDeflate(text, 6, Z_FIXED), text, "6 MB text, fixed codes");
    const Bytes zeros(20 << 20, 0);
    ExpectDecodes(test::ZlibDeflate(zeros, 9, Z_DEFAULT_STRATEGY), zeros, "20 MB of zeros");
}

TEST(InflateDifferentialTest, InfoZipLevels) {
    test::TempDir dir;
    const std::pair<const char*, Bytes> files[] = {
        {"text.txt", Text(300000, 7)}, {"binary.bin", Binary(200000, 8)}, {"random.bin", RandomBytes(70000, 9)},
        {"mixed.dat", Mixed(1 << 20, 10)}, {"tiny.txt", test::ToBytes("x")}, {"empty.txt", {}}};
    std::string names;
    for (const auto& [name, data] : files) {
        test::WriteFileBytes(dir / name, data);
        names += std::string(" ") + name;
    }
    for (int level = 1; level <= 9; ++level) {
        const std::string archive = dir / ("l" + std::to_string(level) + ".zip");
        ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path()) + " && zip -q -X -" + std::to_string(level) + " " +
                                   test::ShellQuote(archive) + names),
                  0);
        const Bytes bytes = test::ReadFileBytes(archive);
        for (const test::ZipEntry& e : test::ReadZipEntries(bytes)) {
            const Bytes& data = test::ReadFileBytes(dir / e.name);
            const std::string what = e.name + " at -" + std::to_string(level);
            ASSERT_TRUE(e.method == 8 || e.method == 0) << what;
            const test::DecodeResult r =
                test::Decode(e.CompressedBytes(bytes), {.method = static_cast<uint8_t>(e.method),
                                                        .unpackedSize = e.uncompressedSize});
            EXPECT_EQ(r.error, "") << what;
            EXPECT_EQ(r.crc, e.crc) << what;
            EXPECT_TRUE(r.output == data) << what;
        }
    }
}

// A source that hands out at most `piece` bytes a read, as a pipe may: the
// input buffer then ends anywhere inside a symbol, often mid-block.
class TrickleStream : public test::MemoryStream {
public:
    TrickleStream(Bytes data, int32_t piece) : MemoryStream(std::move(data)), piece_(piece) {}
    int32_t Read(void* buffer, int32_t count) override { return MemoryStream::Read(buffer, std::min(count, piece_)); }

private:
    int32_t piece_;
};

// Whatever the size of the reads, around the 8- and 16-byte loads of the
// fast loop and the buffer's 4096, the bytes and the CRC come out the same.
TEST(InflateDifferentialTest, SourceDeliversSmallPieces) {
    const std::pair<const char*, Bytes> streams[] = {
        {"text at level 6", test::ZlibDeflate(Text(150000, 21), 6, Z_DEFAULT_STRATEGY)},
        {"binary at level 1", test::ZlibDeflate(Binary(120000, 22), 1, Z_DEFAULT_STRATEGY)},
        {"mixed with fixed codes", test::ZlibDeflate(Mixed(90000, 23), 9, Z_FIXED)}};
    for (const auto& [kind, packed] : streams) {
        const test::ZlibResult want = test::ZlibInflate(packed);
        ASSERT_EQ(want.status, Z_STREAM_END) << kind;
        for (const int32_t piece : {1, 2, 7, 8, 9, 15, 16, 17, 100, 4095}) {
            SCOPED_TRACE(std::string(kind) + ", reads of " + std::to_string(piece));
            TrickleStream source(packed, piece);
            TStream* sourceVariable = &source;
            test::MemoryStream sink;
            TKzUnzipHelper helper(&sourceVariable, nullptr, &sink);
            helper.UnpackedSize = static_cast<int64_t>(want.output.size());
            EXPECT_EQ(helper.Decompress(), test::ZlibCrc32(want.output));
            EXPECT_TRUE(helper.StreamComplete());
            EXPECT_TRUE(sink.Data() == want.output);
        }
    }
}

// Damaged streams: flipped bits, overwritten bytes and cuts. zlib serves as
// the reference for both the outcome and the bytes written before it.
// Where RFC 1951 leaves the decision to the decoder, zlib is stricter than
// we are (a distance before the start, a block without an end code, a
// leading repeat, a one-code code-length code); those streams are only
// required to end.
TEST(InflateDifferentialTest, DamagedStreamsMatchZlib) {
    std::mt19937 random(5);
    std::vector<Bytes> originals;
    for (int level : {1, 6, 9}) originals.push_back(test::ZlibDeflate(Mixed(6000, level), level, Z_DEFAULT_STRATEGY));
    originals.push_back(test::ZlibDeflate(Text(5000, 3), 6, Z_FIXED));
    originals.push_back(test::ZlibDeflate(Text(3000, 4), 0, Z_DEFAULT_STRATEGY));
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes packed = originals[random() % originals.size()];
        switch (random() % 3) {
            case 0:
                packed[random() % packed.size()] ^= static_cast<uint8_t>(1 << (random() % 8));
                break;
            case 1:
                packed[random() % packed.size()] = static_cast<uint8_t>(random());
                break;
            default:
                packed.resize(random() % packed.size());
        }
        const test::DecodeResult ours = test::Decode(packed);
        const test::ZlibResult z = test::ZlibInflate(packed);
        const bool zlibStricter = z.message == "invalid distance too far back" ||
                                  z.message == "invalid code -- missing end-of-block" ||
                                  z.message == "invalid bit length repeat" || z.message == "invalid code lengths set";
        if (zlibStricter) continue;
        ++compared;
        if (z.status == Z_DATA_ERROR) {
            ASSERT_EQ(ours.error, "Cannot inflate block") << "round " << round << ": zlib says " << z.message;
        } else {
            ASSERT_EQ(ours.error, "") << "round " << round;
        }
        ASSERT_TRUE(ours.output == z.output) << "round " << round << ": " << ours.output.size() << " bytes against "
                                             << z.output.size() << ", zlib: " << z.message;
    }
    EXPECT_GT(compared, 2000);
}

}  // namespace
}  // namespace kelvane
