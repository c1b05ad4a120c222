// Verifying entries on several threads changes nothing but the time: a
// repair with 1, 2 and 8 threads writes the same output, log, progress and
// report, whatever the damage and wherever it lies, and a Stop lands at the
// same entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/damage_report.h"
#include "engine/repair_host.h"
#include "support/case_table.h"
#include "support/repair_run.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

// 3000 entries written by python's zipfile, then damaged in turn: each
// kind of entry recurs every nine entries, so every kind stands before and
// after every other, and a few large ones keep a worker busy while the pass
// moves on. A cut entry loses the second half of its data.
const char* const kDamagedArchiveWriter = R"(
import random, sys, zipfile
out = sys.argv[1]
rng = random.Random(29)
kinds = ['deflated', 'stored', 'bad-crc', 'undecodable', 'encrypted', 'cut', 'lzma', 'bzip2', 'large']
words = [b'alpha ', b'beta ', b'gamma ', b'delta ']
text = b''.join(rng.choice(words) + bytes([rng.randrange(256)]) for _ in range(100000))
with zipfile.ZipFile(out, 'w') as z:
    for i in range(3000):
        kind = kinds[i % len(kinds)]
        size = 60000 if kind == 'large' else rng.randint(1, 3000)
        start = rng.randrange(len(text) - size)
        data = text[start:start + size]
        info = zipfile.ZipInfo('%04d-%s.dat' % (i, kind), (2024, 1, 1, 0, 0, 0))
        info.compress_type = {'stored': zipfile.ZIP_STORED, 'lzma': zipfile.ZIP_LZMA,
                              'bzip2': zipfile.ZIP_BZIP2}.get(kind, zipfile.ZIP_DEFLATED)
        z.writestr(info, data)
with zipfile.ZipFile(out) as z:
    infos = z.infolist()
b = bytearray(open(out, 'rb').read())
kept, cut_from = [], 0
for info in infos:
    kind = info.filename[5:-4]
    at = info.header_offset
    data = at + 30 + int.from_bytes(b[at + 26:at + 28], 'little') + int.from_bytes(b[at + 28:at + 30], 'little')
    if kind == 'bad-crc':
        b[at + 14] ^= 0x5A
    elif kind == 'undecodable':
        b[data] = 0xFF  # a final block of the reserved type
    elif kind == 'encrypted':
        b[at + 6] |= 1
    elif kind == 'cut':
        kept.append(b[cut_from:data + info.compress_size // 2])
        cut_from = data + info.compress_size
kept.append(b[cut_from:])
open(out, 'wb').write(b''.join(kept))
)";

struct TRepairRecord {
    test::RepairRun run;
    std::vector<std::string> reports;  // each entry's report as JSON
    Bytes output;
};

TRepairRecord RepairWithThreads(const std::string& source, TSetting options, int32_t threads,
                                const std::function<void(TRepairHost&, int, int)>& onProgress = {}) {
    TempDir out;
    options.Threads = threads;
    TRepairRecord record;
    record.run = test::RunRepair(source, out / "fixed.zip", options, onProgress);
    for (const TEntryReport& entry : record.run.entries) record.reports.push_back(DamageJson(entry));
    if (record.run.result) record.output = test::ReadFileBytes(out / "fixed.zip");
    return record;
}

void ExpectSameRepair(const TRepairRecord& one, const TRepairRecord& many) {
    EXPECT_EQ(one.run.result, many.run.result);
    EXPECT_EQ(one.run.errors, many.run.errors);
    EXPECT_EQ(one.run.progress, many.run.progress);
    EXPECT_TRUE(one.output == many.output) << "the outputs differ";
    // Line by line, so that a failure names the first line that differs.
    ASSERT_EQ(one.run.log.size(), many.run.log.size());
    for (size_t i = 0; i < one.run.log.size(); ++i) ASSERT_EQ(one.run.log[i], many.run.log[i]) << "log line " << i;
    ASSERT_EQ(one.reports.size(), many.reports.size());
    for (size_t i = 0; i < one.reports.size(); ++i) ASSERT_EQ(one.reports[i], many.reports[i]) << "entry " << i;
}

class ParallelVerification : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        archiveDir_ = new TempDir;
        ASSERT_EQ(test::RunPython(kDamagedArchiveWriter, {*archiveDir_ / "damaged.zip"}), 0);
    }
    static void TearDownTestSuite() {
        delete archiveDir_;
        archiveDir_ = nullptr;
    }
    static std::string Archive() { return *archiveDir_ / "damaged.zip"; }

    TempDir temp_;

private:
    static TempDir* archiveDir_;
};

TempDir* ParallelVerification::archiveDir_ = nullptr;

struct OptionCase {
    const char* name;
    bool crossRef;
    bool repairGap;
    friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }
};

class ParallelVerificationOptions : public ParallelVerification, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(ParallelVerificationOptions, EveryThreadCountRepairsAlike) {
    TSetting options = test::DefaultOptions(temp_.Path());
    options.CrossRef = GetParam().crossRef;
    options.RepairGap = GetParam().repairGap;
    const TRepairRecord one = RepairWithThreads(Archive(), options, 1);
    ASSERT_TRUE(one.run.result);
    // The archive shows every kind of damage the check tells apart.
    for (const TCrcOutcome outcome :
         {TCrcOutcome::kMatched, TCrcOutcome::kFixed, TCrcOutcome::kUndecodable, TCrcOutcome::kUnverifiable}) {
        EXPECT_TRUE(std::any_of(one.run.entries.begin(), one.run.entries.end(),
                                [outcome](const TEntryReport& e) { return e.crc == outcome; }))
            << "no entry with outcome " << static_cast<int>(outcome);
    }
    for (const int32_t threads : {2, 8}) {
        SCOPED_TRACE(threads);
        ExpectSameRepair(one, RepairWithThreads(Archive(), options, threads));
    }
}

INSTANTIATE_TEST_SUITE_P(Options, ParallelVerificationOptions,
                         ::testing::Values(OptionCase{"CrossReference", true, false},
                                           OptionCase{"NoCrossReference", false, false},
                                           OptionCase{"RepairGaps", true, true}),
                         test::RowName());

// Clicks Stop once the salvage (the phase after the directory scan) reports
// half its way.
std::function<void(TRepairHost&, int, int)> StopHalfWayThroughSalvage() {
    return [salvaging = false](TRepairHost& host, int value, int kind) mutable {
        if (kind == kProgressPhaseDone) salvaging = true;
        if (salvaging && kind == kProgressPercent && value >= 50) host.RepairRunning.store(false);
    };
}

// A Stop half-way leaves the same archive, cut after the same entry, however
// many workers were decoding ahead.
TEST_F(ParallelVerification, StopLandsAtTheSameEntry) {
    const TSetting options = test::DefaultOptions(temp_.Path());
    const TRepairRecord one = RepairWithThreads(Archive(), options, 1, StopHalfWayThroughSalvage());
    ASSERT_TRUE(one.run.result);
    ASSERT_GT(one.run.entries.size(), 1000u);
    ASSERT_LT(one.run.entries.size(), 2000u);
    for (const int32_t threads : {2, 8}) {
        SCOPED_TRACE(threads);
        ExpectSameRepair(one, RepairWithThreads(Archive(), options, threads, StopHalfWayThroughSalvage()));
    }
}

}  // namespace
}  // namespace kelvane
