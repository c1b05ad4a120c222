// The summary after the log: one line per entry and the totals line.
#include <gtest/gtest.h>

#include "engine/damage_report.h"

namespace kelvane {
namespace {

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
    crcHeader.crcRewritten = true;
    TEntryReport crcData = crcHeader;
    crcData.storedCrcsAgreed = true;
    crcData.sizesFrom = TSizeSource::kCentralRecord;
    TEntryReport cut = Entry("cut.bin");
    cut.zeroFilled = 1'234'567;
    cut.sizesFrom = TSizeSource::kDistance;
    TEntryReport rebuilt = Entry("lost.txt");
    rebuilt.rebuilt = true;
    rebuilt.sizesFrom = TSizeSource::kCentralRecord;
    TEntryReport verified = Entry("fine.txt");
    verified.verified = true;
    const Case cases[] = {
        {"Intact", verified, "fine.txt at 100 -> 0, 10/20 bytes, sizes from the local header: intact, verified"},
        {"HeaderFixed", crcHeader, "h.txt at 100 -> 0, 10/20 bytes, sizes from the local header: CRC rewritten"},
        {"DataChanged", crcData,
         "h.txt at 100 -> 0, 10/20 bytes, sizes from a central record: CRC rewritten, though header and directory "
         "agreed: the data changed"},
        {"CutOff", cut,
         "cut.bin at 100 -> 0, 10/20 bytes, sizes from the distance to the next record: cut off, 1.2 MB zero-filled"},
        {"Rebuilt", rebuilt,
         "lost.txt at 100 -> 0, 10/20 bytes, sizes from a central record: rebuilt from its central record, its local "
         "header lost"},
    };
    TDamageTotals totals;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DamageLine(c.entry), c.line);
        totals.Add(c.entry);
    }
    EXPECT_EQ(totals.Line(), "5 entries: 1 intact, 2 CRC fixed, 1 cut off (1.2 MB zero-filled), 1 rebuilt");
}

TEST(DamageReport, JsonEscapesNames) {
    TEntryReport e = Entry("a\"b\\c\n\x1b[31m");
    const std::string json = DamageJson(e);
    EXPECT_NE(json.find(R"("name": "a\"b\\c\u000a\u001b[31m")"), std::string::npos) << json;
    EXPECT_EQ(json.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace kelvane
