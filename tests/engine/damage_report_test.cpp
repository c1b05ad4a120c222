// The summary after the log: one line per entry and the totals line.
#include <gtest/gtest.h>

#include "engine/damage_report.h"

namespace kelvane {
namespace {

// Builds entry reports by hand, each from one plain baseline with a few fields changed, and
// compares the text, totals and JSON made from them with expected values. A report goes through
// DamageLine, CameThrough or DamageJson by itself; in the first two tests it is also added to a
// TDamageTotals, whose verdict must agree with the single entries. The baseline leaves the CRC
// outcome at its default, so a case that changes nothing stands for an entry that was not checked.
TEntryReport Entry(const std::string& name) {
    TEntryReport e;
    e.name = name;
    e.sourceOffset = 100;
    e.targetOffset = 0;
    e.compressedSize = 10;
    e.uncompressedSize = 20;
    return e;
}

TEST(DamageReport, LinesTellHeaderFixesFromDamagedData) {
    struct Case {
        const char* name;
        TEntryReport entry;
        const char* line;
    };
    TEntryReport crcHeader = Entry("h.txt");
    crcHeader.crc = TCrcOutcome::kFixed;
    TEntryReport crcData = Entry("d.txt");
    crcData.crc = TCrcOutcome::kDamaged;
    // Together with kDamaged this flag gives the wording "its stored CRC kept"; the undecodable
    // entry below leaves it unset and gets "it does not decode" instead.
    crcData.storedCrcsAgreed = true;
    crcData.sizesFrom = TSizeSource::kCentralRecord;
    TEntryReport undecodable = Entry("u.bin");
    undecodable.crc = TCrcOutcome::kUndecodable;
    TEntryReport secret = Entry("secret.txt");
    secret.crc = TCrcOutcome::kUnverifiable;
    secret.unverifiedReason = "encrypted with AES";
    TEntryReport ppmd = Entry("words.ppmd");
    ppmd.crc = TCrcOutcome::kUnverifiable;
    ppmd.unverifiedReason = "method 98 (PPMd) is not decoded here";
    TEntryReport cut = Entry("cut.bin");
    // Printed as 1.2 MB both in this entry's line and in the totals.
    cut.zeroFilled = 1'234'567;
    cut.sizesFrom = TSizeSource::kDistance;
    TEntryReport rebuilt = Entry("lost.txt");
    rebuilt.rebuilt = true;
    rebuilt.sizesFrom = TSizeSource::kCentralRecord;
    TEntryReport verified = Entry("fine.txt");
    verified.crc = TCrcOutcome::kMatched;
    const Case cases[] = {
        {"Intact", verified, "fine.txt at 100 -> 0, 10/20 bytes, sizes from the local header: intact, verified"},
        {"HeaderFixed", crcHeader, "h.txt at 100 -> 0, 10/20 bytes, sizes from the local header: CRC rewritten"},
        {"DataChanged", crcData,
         "d.txt at 100 -> 0, 10/20 bytes, sizes from a central record: data damaged, its stored CRC kept"},
        {"DataUndecodable", undecodable,
         "u.bin at 100 -> 0, 10/20 bytes, sizes from the local header: data damaged, it does not decode"},
        {"Encrypted", secret,
         "secret.txt at 100 -> 0, 10/20 bytes, sizes from the local header: not verified (encrypted with AES)"},
        {"MethodNotDecoded", ppmd,
         "words.ppmd at 100 -> 0, 10/20 bytes, sizes from the local header: not verified (method 98 (PPMd) is not "
         "decoded here)"},
        {"CutOff", cut,
         "cut.bin at 100 -> 0, 10/20 bytes, sizes from the distance to the next record: cut off, 1.2 MB zero-filled"},
        {"Rebuilt", rebuilt,
         "lost.txt at 100 -> 0, 10/20 bytes, sizes from a central record: rebuilt from its central record, its local "
         "header lost"},
    };
    // One totals object gathers all the cases, so the closing line depends on the whole table:
    // d.txt and u.bin make the 2 with damaged data, secret.txt and words.ppmd the 2 not verified,
    // and the other four kinds count 1 each, 8 in all. A new row changes that line too.
    TDamageTotals totals;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DamageLine(c.entry), c.line);
        totals.Add(c.entry);
    }
    EXPECT_EQ(totals.Line(),
              "8 entries: 1 intact, 1 CRC fixed, 1 cut off (1.2 MB zero-filled), 2 with damaged data, 2 not verified, "
              "1 rebuilt");
    EXPECT_FALSE(totals.AllCameThrough());
}

// Whether an entry came through whole is what tells a script to look closer.
TEST(DamageReport, EntriesInDoubtAreTheDamagedCutOffAndUnverifiable) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*damage)(TEntryReport&);
        bool cameThrough;
    };
    // The amounts of 1 in the zero-filled and dropped rows are the smallest there can be: a single
    // byte puts an entry in doubt. An entry that was never checked still counts as come through.
    const Case cases[] = {
        {"NotChecked", [](TEntryReport&) {}, true},
        {"Verified", [](TEntryReport& e) { e.crc = TCrcOutcome::kMatched; }, true},
        {"HeaderCrcFixed", [](TEntryReport& e) { e.crc = TCrcOutcome::kFixed; }, true},
        {"RebuiltAndVerified", [](TEntryReport& e) { e.rebuilt = true, e.crc = TCrcOutcome::kMatched; }, true},
        {"DataDamaged", [](TEntryReport& e) { e.crc = TCrcOutcome::kDamaged; }, false},
        {"DataUndecodable", [](TEntryReport& e) { e.crc = TCrcOutcome::kUndecodable; }, false},
        {"Unverifiable", [](TEntryReport& e) { e.crc = TCrcOutcome::kUnverifiable; }, false},
        {"ZeroFilled", [](TEntryReport& e) { e.zeroFilled = 1; }, false},
        {"SizesCut", [](TEntryReport& e) { e.dropped = 1; }, false},
        {"Unreadable", [](TEntryReport& e) { e.unreadable = true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TEntryReport e = Entry("e.bin");
        c.damage(e);
        EXPECT_EQ(CameThrough(e), c.cameThrough);
        TDamageTotals totals;
        // An entry that came through goes in first, so the verdict of the totals can turn false
        // only because of `e`.
        totals.Add(Entry("fine.bin"));
        totals.Add(e);
        EXPECT_EQ(totals.AllCameThrough(), c.cameThrough);
        // The JSON must carry the same answer as CameThrough, spelled with one space after the
        // colon, since the search is for the exact text.
        EXPECT_NE(DamageJson(e).find(std::string("\"cameThrough\": ") + (c.cameThrough ? "true" : "false")),
                  std::string::npos);
    }
}

TEST(DamageReport, JsonEscapesNames) {
    TEntryReport e = Entry("a\"b\\c\n\x1b[31m");
    const std::string json = DamageJson(e);
    EXPECT_NE(json.find(R"("name": "a\"b\\c\u000a\u001b[31m")"), std::string::npos) << json;
    // No raw line break may stand anywhere in the JSON, so a name cannot split a report over two
    // lines.
    EXPECT_EQ(json.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace kelvane
