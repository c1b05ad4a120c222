// Archives written with data descriptors (bit 3, zeros in the local header),
// with and without the descriptor signature, with their central directory
// intact or destroyed: cross-reference must give every entry its data back.
#include <gtest/gtest.h>

#include "support/repair_run.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

// python3's zipfile writing to a stream it cannot seek: bit 3, zero sizes
// and CRC in the local headers, descriptors with their signature. With
// "nosig", the same archive rewritten so that the descriptors have no
// signature (offsets in the directory adjusted).
const char* const kStreamingWriter = R"(
import sys, zipfile, io, struct
out, variant = sys.argv[1], sys.argv[2]
class Unseekable:
    def __init__(self): self.buf = io.BytesIO()
    def write(self, b): return self.buf.write(b)
    def flush(self): pass
sink = Unseekable()
with zipfile.ZipFile(sink, 'w') as z:
    z.writestr(zipfile.ZipInfo('notes.txt', (2024, 5, 6, 7, 8, 10)), ''.join('line %d\n' % (i * 7 % 1000) for i in range(3000)), zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo('raw.bin', (2024, 5, 6, 7, 8, 10)), bytes((i * 131 + 7) % 251 for i in range(5000)), zipfile.ZIP_STORED)
    z.writestr(zipfile.ZipInfo('dir/small.txt', (2024, 5, 6, 7, 8, 10)), 'small', zipfile.ZIP_DEFLATED)
data = sink.buf.getvalue()
if variant == 'nosig':
    infos = zipfile.ZipFile(io.BytesIO(data)).infolist()
    pieces, offsets, pos = [], [], 0
    cd = data.index(b'PK\x01\x02')
    for i, info in enumerate(infos):
        start = info.header_offset
        end = infos[i + 1].header_offset if i + 1 < len(infos) else cd
        body = data[start:end]
        assert body[-16:-12] == b'PK\x07\x08'
        offsets.append(pos)
        pieces.append(body[:-16] + body[-12:])
        pos += len(body) - 4
    central = bytearray(data[cd:])
    p = 0
    for off in offsets:
        assert central[p:p + 4] == b'PK\x01\x02'
        struct.pack_into('<I', central, p + 42, off)
        n, m, k = struct.unpack_from('<HHH', central, p + 28)
        p += 46 + n + m + k
    struct.pack_into('<I', central, p + 16, pos)
    data = b''.join(pieces) + bytes(central)
open(out, 'wb').write(data)
)";

struct Variant {
    const char* name;
    const char* writer;
    bool destroyDirectory;
};

// Cases print by name in test listings, not as raw bytes.
void PrintTo(const Variant& c, std::ostream* os) { *os << c.name; }

class DataDescriptorTest : public ::testing::TestWithParam<Variant> {};

TEST_P(DataDescriptorTest, EntriesPassUnzipTest) {
    TempDir dir;
    const std::string original = dir / "original.zip";
    ASSERT_EQ(test::RunPython(kStreamingWriter, {original, GetParam().writer}), 0);
    ASSERT_TRUE(test::UnzipTestPasses(original));
    Bytes damaged = test::ReadFileBytes(original);
    if (GetParam().destroyDirectory) {
        const size_t cd = test::FindAll(damaged, test::ToBytes("PK\1\2")).front();
        std::fill(damaged.begin() + cd, damaged.end(), 0);
    }
    test::WriteFileBytes(dir / "damaged.zip", damaged);

    // Without a directory and a descriptor signature, the last entry's CRC
    // is nowhere to be found but in its data.
    TSetting options = test::BareOptions();
    options.CrossRef = true;
    options.FixCRC = true;
    const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options);
    EXPECT_TRUE(run.result);
    std::string output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &output)) << output;
    EXPECT_NE(output.find("testing: dir/small.txt"), std::string::npos) << output;

    // Two phases: the gauge runs 0-50 during the scan and 50-100 after it.
    ASSERT_GE(run.progress.size(), 4u);
    EXPECT_EQ(run.progress[0], std::make_pair(0, 0));
    EXPECT_EQ(run.progress[1], std::make_pair(2, 1));
    EXPECT_EQ(std::count(run.progress.begin(), run.progress.end(), std::make_pair(100, 3)), 2);
    EXPECT_EQ(run.log[0], "Collect central header informations...");
    EXPECT_EQ(run.log[1], std::string(56, '-'));
}

INSTANTIATE_TEST_SUITE_P(
    Streamed, DataDescriptorTest,
    ::testing::Values(Variant{"WithSignature", "sig", false}, Variant{"WithSignatureNoDirectory", "sig", true},
                      Variant{"WithoutSignature", "nosig", false}, Variant{"WithoutSignatureNoDirectory", "nosig", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside samples with descriptors. The deflated one claims version 6.3,
// which unzip refuses, so python3's zipfile checks every CRC instead.
TEST(CrossReferenceFixtures, DescriptorSamplesRepairWhole) {
    const char* const check = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
print(len(z.namelist()), bad)
sys.exit(0 if bad is None else 1)
)";
    struct Case {
        const char* file;
        const char* listed;
    };
    TempDir dir;
    for (const auto& c : {Case{"golang-go-with-datadesc-sig.zip", "2 None"},
                          Case{"golang-go-no-datadesc-sig.zip", "2 None"}, Case{"sc-Zip.deflate.dd-.zip", "3 None"}}) {
        SCOPED_TRACE(c.file);
        TSetting options = test::BareOptions();
        options.CrossRef = true;
        Bytes damaged = test::ReadFileBytes(std::string(KELVANE_FIXTURES_DIR) + "/" + c.file);
        const size_t cd = test::FindAll(damaged, test::ToBytes("PK\1\2")).front();
        std::fill(damaged.begin() + cd, damaged.end(), 0);
        test::WriteFileBytes(dir / "damaged.zip", damaged);
        const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options);
        EXPECT_TRUE(run.result);
        std::string output;
        EXPECT_EQ(test::RunPython(check, {dir / "fixed.zip"}, &output), 0) << output;
        EXPECT_EQ(output, std::string(c.listed) + "\n");
    }
}

}  // namespace
}  // namespace kelvane
