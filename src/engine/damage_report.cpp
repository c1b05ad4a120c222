/*
 * Turns entry reports into a line for people and a JSON object for programs, and sums them up.
 * GradeOf gives an entry the one grade TDamageTotals counts it under; CameThrough is a separate
 * yes or no, from which RepairOutcome chooses between "repaired" and "damaged". TReportJsonLines
 * hands out fragments that are valid JSON only when joined in order: the constructor's, then
 * BeginFile, the Entry calls and EndFile for each file, and Finish last. The JSON is put together
 * by hand, so free text has to pass through JsonString.
 */
#include "engine/damage_report.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace kelvane {

namespace {

const char* SizeSourceText(TSizeSource from) {
    // Without a default, a compiler can warn when a new enumerator is left out; the return below
    // the switch serves values outside the enum.
    switch (from) {
    case TSizeSource::kLocalHeader: return "the local header";
    case TSizeSource::kCentralRecord: return "a central record";
    case TSizeSource::kDescriptor: return "a data descriptor";
    case TSizeSource::kDistance: return "the distance to the next record";
    }
    return "";
}

// Kept apart from the wording above: that can be rephrased freely, while a changed key changes
// what programs read.
const char* SizeSourceKey(TSizeSource from) {
    switch (from) {
    case TSizeSource::kLocalHeader: return "localHeader";
    case TSizeSource::kCentralRecord: return "centralRecord";
    case TSizeSource::kDescriptor: return "descriptor";
    case TSizeSource::kDistance: return "distance";
    }
    return "";
}

const char* CrcOutcomeKey(TCrcOutcome outcome) {
    switch (outcome) {
    case TCrcOutcome::kNotChecked: return "notChecked";
    case TCrcOutcome::kMatched: return "matched";
    case TCrcOutcome::kFixed: return "fixed";
    case TCrcOutcome::kDamaged: return "damaged";
    case TCrcOutcome::kUndecodable: return "undecodable";
    case TCrcOutcome::kUnverifiable: return "unverifiable";
    }
    return "";
}

// What the check found, when it is worth a word.
const char* CrcOutcomeText(TCrcOutcome outcome) {
    // Null means nothing worth saying. DamageFindings relies on it to add no finding for these
    // outcomes, so that the entry can still end up as "intact".
    switch (outcome) {
    case TCrcOutcome::kFixed: return "CRC rewritten";
    case TCrcOutcome::kDamaged: return "data damaged, its stored CRC kept";
    case TCrcOutcome::kUndecodable: return "data damaged, it does not decode";
    case TCrcOutcome::kUnverifiable: return "not verified";
    case TCrcOutcome::kNotChecked:
    case TCrcOutcome::kMatched: break;
    }
    return nullptr;
}

bool IsDamagedData(TCrcOutcome outcome) {
    // kUnverifiable is left out: nothing is known against such data, and the callers treat it
    // separately.
    return outcome == TCrcOutcome::kDamaged || outcome == TCrcOutcome::kUndecodable;
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    // The separator depends on text already being there, so parts must not be empty: "" and "a"
    // would join to "a" alone. No parts give an empty string.
    for (const auto& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
}

// The rescue's part of an entry's object, present only for an entry rescued.
std::string RescueJson(const TEntryReport& e) {
    // An empty `rescuedTo` is the sign of no rescue. Otherwise the fragment brings its own leading
    // comma, so it can only follow another field.
    if (e.rescuedTo.empty()) return "";
    std::vector<std::string> holes;
    for (const TByteRange& hole : e.holes) {
        // The end is exclusive: a hole from 100 to 164 has length 64. It must not lie before the
        // start, or the subtraction goes wrong.
        holes.push_back("{\"offset\": " + std::to_string(hole.start) + ", \"length\": " +
                        std::to_string(hole.end - hole.start) + "}");
    }
    return ", \"rescue\": {\"file\": " + JsonString(e.rescuedTo) + ", \"corrected\": " + JsonBool(e.corrected) +
           ", \"holes\": [" + Join(holes, ", ") + "]}";
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Plain char may be signed; a byte such as 0xC3 would then be negative and pass for a
        // control character below.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            // Bytes from 0x80 up pass unchanged, so the result is valid UTF-8 only if `text` was.
            out += c;
        }
    }
    return out + "\"";
}

std::string ByteCountText(uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    size_t unit = 0;
    // The limit is 999.95 and not 1000 because one decimal is printed: 999,950 bytes would read
    // "1000.0 KB" and become "1.0 MB", while 999,949 stay "999.9 KB". The second test keeps the
    // index inside the array; the largest 64-bit count is about 18.4 EB.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

bool IsVerified(TCrcOutcome outcome) {
    // kDamaged belongs here: the data decoded in full and its CRC-32 was compared, only with a bad
    // result. So "verified" can be true for an entry that did not come through.
    return outcome == TCrcOutcome::kMatched || outcome == TCrcOutcome::kFixed || outcome == TCrcOutcome::kDamaged;
}

bool CameThrough(const TEntryReport& e) {
    const bool crcInDoubt = IsDamagedData(e.crc) || e.crc == TCrcOutcome::kUnverifiable;
    // `rebuilt` is not asked about: an entry whose local header was made anew but whose data is
    // whole came through, although GradeOf ranks it gravest. A rewritten CRC does not count
    // against it either.
    return e.zeroFilled == 0 && e.dropped == 0 && !e.unreadable && !crcInDoubt;
}

TEntryGrade GradeOf(const TEntryReport& e) {
    // Tested from the gravest down, and the first hit wins: an entry both zero-filled and damaged
    // is kCutOff. A new grade has to be put in at its rank.
    if (e.rebuilt) return TEntryGrade::kRebuilt;
    if (e.zeroFilled != 0 || e.dropped != 0) return TEntryGrade::kCutOff;
    if (e.unreadable) return TEntryGrade::kUnreadable;
    if (IsDamagedData(e.crc)) return TEntryGrade::kDamaged;
    if (e.crc == TCrcOutcome::kFixed) return TEntryGrade::kCrcFixed;
    if (e.crc == TCrcOutcome::kUnverifiable) return TEntryGrade::kNotVerified;
    return TEntryGrade::kIntact;
}

std::string DamageFindings(const TEntryReport& e) {
    // Unlike the grade, this collects everything that applies, so one entry may show several
    // findings.
    std::vector<std::string> found;
    if (e.rebuilt) found.push_back("rebuilt from its central record, its local header lost");
    if (e.zeroFilled != 0) found.push_back("cut off, " + ByteCountText(e.zeroFilled) + " zero-filled");
    if (e.dropped != 0) found.push_back("cut off, sizes cut by " + ByteCountText(e.dropped) + " the file does not have");
    if (e.unreadable) found.push_back("touches unreadable bytes, read as zeros");
    if (const char* text = CrcOutcomeText(e.crc)) {
        // With a reason it reads, for example, "not verified (encrypted)".
        found.push_back(e.unverifiedReason.empty() ? text : std::string(text) + " (" + e.unverifiedReason + ")");
    }
    if (e.corrected) found.push_back("a flipped bit corrected, exact again");
    if (!e.rescuedTo.empty()) {
        found.push_back("rescued to " + e.rescuedTo + " with " + std::to_string(e.holes.size()) +
                        (e.holes.size() == 1 ? " hole" : " holes"));
    }
    // Said only when nothing else was found. "verified" needs a matching CRC-32; an entry that was
    // not checked is plainly "intact".
    if (found.empty()) found.push_back(e.crc == TCrcOutcome::kMatched ? "intact, verified" : "intact");
    return Join(found, "; ");
}

std::string DamageLine(const TEntryReport& e) {
    // A negative offset stands for no known source position. DamageJson writes the number itself
    // instead.
    const std::string at = e.sourceOffset >= 0 ? std::to_string(e.sourceOffset) : "?";
    return e.name + " at " + at + " -> " + std::to_string(e.targetOffset) + ", " + std::to_string(e.compressedSize) + "/" +
           std::to_string(e.uncompressedSize) + " bytes, sizes from " + SizeSourceText(e.sizesFrom) + ": " +
           DamageFindings(e);
}

std::string DamageJson(const TEntryReport& e) {
    // Numbers and fixed keys go in bare. "notVerifiedBecause" and "rescue" are left out, not null,
    // when they do not apply, so readers must expect them to be missing.
    return "{\"name\": " + JsonString(e.name) + ", \"sourceOffset\": " + std::to_string(e.sourceOffset) +
           ", \"targetOffset\": " + std::to_string(e.targetOffset) + ", \"compressedSize\": " +
           std::to_string(e.compressedSize) + ", \"uncompressedSize\": " + std::to_string(e.uncompressedSize) +
           ", \"sizesFrom\": \"" + SizeSourceKey(e.sizesFrom) + "\", \"zeroFilled\": " + std::to_string(e.zeroFilled) +
           ", \"droppedBytes\": " + std::to_string(e.dropped) + ", \"unreadable\": " + JsonBool(e.unreadable) +
           ", \"verified\": " + JsonBool(IsVerified(e.crc)) +
           ", \"crcRewritten\": " + JsonBool(e.crc == TCrcOutcome::kFixed) + ", \"crcCheck\": \"" +
           CrcOutcomeKey(e.crc) + "\"" +
           (e.unverifiedReason.empty() ? "" : ", \"notVerifiedBecause\": " + JsonString(e.unverifiedReason)) +
           ", \"storedCrcsAgreed\": " + JsonBool(e.storedCrcsAgreed) + ", \"rebuilt\": " + JsonBool(e.rebuilt) +
           ", \"cameThrough\": " + JsonBool(CameThrough(e)) + ", \"listed\": " + JsonBool(e.listed) + RescueJson(e) +
           "}";
}

// Each entry counts once, under the gravest thing that happened to it, so
// the counts add up to the entries.
void TDamageTotals::Add(const TEntryReport& e) {
    ++entries_;
    // Counted beside the grades, as is `corrected_`: a rebuilt entry with whole data raises
    // `rebuilt_` but not this.
    if (!CameThrough(e)) ++inDoubt_;
    if (e.corrected) ++corrected_;
    switch (GradeOf(e)) {
    case TEntryGrade::kRebuilt: ++rebuilt_; break;
    case TEntryGrade::kCutOff:
        ++cutOff_;
        // The byte sums belong to the entries counted in `cutOff_`. One that was rebuilt and also
        // cut off is graded kRebuilt, and its bytes stay out.
        zeroFilled_ += e.zeroFilled;
        dropped_ += e.dropped;
        break;
    case TEntryGrade::kUnreadable: ++unreadable_; break;
    case TEntryGrade::kDamaged: ++damaged_; break;
    case TEntryGrade::kCrcFixed: ++crcFixed_; break;
    case TEntryGrade::kNotVerified: ++unverified_; break;
    case TEntryGrade::kIntact: ++intact_; break;
    }
}

std::string TDamageTotals::Line() const {
    // The intact count is shown even at 0, so the list is not empty; the others appear only when
    // there is something to tell.
    std::vector<std::string> parts = {std::to_string(intact_) + " intact"};
    if (crcFixed_ != 0) parts.push_back(std::to_string(crcFixed_) + " CRC fixed");
    if (cutOff_ != 0) {
        // An entry is graded kCutOff only with bytes zero-filled or dropped, so at least one of
        // the two parts is there to fill the brackets.
        std::vector<std::string> how;
        if (zeroFilled_ != 0) how.push_back(ByteCountText(zeroFilled_) + " zero-filled");
        if (dropped_ != 0) how.push_back(ByteCountText(dropped_) + " missing");
        parts.push_back(std::to_string(cutOff_) + " cut off (" + Join(how, ", ") + ")");
    }
    if (unreadable_ != 0) parts.push_back(std::to_string(unreadable_) + " with unreadable bytes");
    if (damaged_ != 0) parts.push_back(std::to_string(damaged_) + " with damaged data");
    if (unverified_ != 0) parts.push_back(std::to_string(unverified_) + " not verified");
    if (rebuilt_ != 0) parts.push_back(std::to_string(rebuilt_) + " rebuilt");
    return std::to_string(entries_) + (entries_ == 1 ? " entry: " : " entries: ") + Join(parts, ", ");
}

std::string TDamageTotals::Json() const {
    // Zeros are written too, so the same keys are there in each report. "notThrough" overlaps the
    // grades and is not part of their sum: of three entries, one cut off and two intact, it is 1.
    return "{\"entries\": " + std::to_string(entries_) + ", \"intact\": " + std::to_string(intact_) +
           ", \"crcFixed\": " + std::to_string(crcFixed_) + ", \"cutOff\": " + std::to_string(cutOff_) +
           ", \"zeroFilled\": " + std::to_string(zeroFilled_) + ", \"droppedBytes\": " + std::to_string(dropped_) +
           ", \"unreadable\": " + std::to_string(unreadable_) + ", \"damaged\": " + std::to_string(damaged_) +
           ", \"unverified\": " + std::to_string(unverified_) + ", \"rebuilt\": " + std::to_string(rebuilt_) +
           ", \"notThrough\": " + std::to_string(inDoubt_) + "}";
}

TFileOutcome RepairOutcome(bool repaired, const TDamageTotals& totals, const std::string& error) {
    // `error` is used only here; an empty one gets a general reason.
    if (!repaired) return {"failed", error.empty() ? "nothing could be salvaged" : error, false};
    // Also true when no entry was added, since the count in doubt is then 0.
    if (totals.AllCameThrough()) return {"repaired", "", true};
    return {"damaged", "some entries are damaged, cut off or not verifiable", true};
}

TReportJsonLines::TReportJsonLines(std::function<void(const std::string&)> write, bool test)
    : write_(std::move(write)), test_(test) {
    // Calls the member, as the parameter has been moved from. The "files" array stays open until
    // Finish.
    write_("{\"version\": " + std::to_string(kReportVersion) + ", \"test\": " + JsonBool(test) + ", \"files\": [");
}

void TReportJsonLines::BeginFile(const std::string& source, const std::string& target) {
    // JSON allows no comma after the last element, and it is not known here whether another file
    // follows, so the comma goes in front of all but the first.
    write_(std::string(firstFile_ ? "" : ",") + "{\"source\": " + JsonString(source) + ", \"target\": " +
           JsonString(target) + ", \"entries\": [");
    firstFile_ = false;
    // Reset for each file, or the first entry of the second file would start with a comma.
    firstEntry_ = true;
}

void TReportJsonLines::Entry(const TEntryReport& entry) {
    write_(std::string(firstEntry_ ? "" : ",") + DamageJson(entry));
    firstEntry_ = false;
}

void TReportJsonLines::EndFile(const TFileOutcome& outcome, const TDamageTotals& totals) {
    // Closes the "entries" array that BeginFile opened. An empty reason becomes null, and
    // "repaired" is false in a test run even when `salvaged` is true, as nothing was written.
    write_("], \"outcome\": " + JsonString(outcome.outcome) +
           ", \"reason\": " + (outcome.reason.empty() ? "null" : JsonString(outcome.reason)) +
           ", \"repaired\": " + JsonBool(outcome.salvaged && !test_) + ", \"totals\": " + totals.Json() + "}");
}

// Call once, after the last EndFile; with no files at all the array closes empty.
void TReportJsonLines::Finish() { write_("]}"); }

}  // namespace kelvane
