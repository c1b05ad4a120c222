/*
 * Reads a ZIP archive's directory and runs extraction or testing over its entries. Loading finds
 * the end record, applies ZIP64 values and reads the directory; a matching pass then selects
 * entries and gives each to ProcessEntry, which leaves decoding to the installed functions and
 * turns their exceptions into failure reports. The status links these steps: a lock marks work in
 * progress, and an unusable archive refuses further processing. The current index tells progress
 * reports and span claims which entry they belong to.
 */
#include "sfxarchive/zip_archive.h"

#include <algorithm>

#include "platform/file_handle.h"
#include "platform/program_path.h"
#include "sfxarchive/base_folder.h"
#include "sfxarchive/end_record_search.h"
#include "sfxarchive/name_pattern.h"
#include "zipcore/archive_exceptions.h"
#include "zipcore/bit_bucket_stream.h"
#include "zipcore/unzip_helper.h"

namespace kelvane {

std::string FailureText(const Exception& error) {
    return error.Cause().empty() ? error.Message() : error.Message() + ": " + error.Cause();
}

namespace {

constexpr int32_t kTestRing = 32768;

}  // namespace

// ---- TKzArchive -------------------------------------------------------------

TKzArchive::TKzArchive(const std::string& fileName)
    : stream_(fileName, fmOpenRead | fmShareDenyNone), fileName_(fileName), baseFolder_(RunningProgramFolder()) {}

void TKzArchive::SetBaseFolder(const std::string& folder) { baseFolder_ = NormaliseBaseFolder(folder); }

TKzArchive::TLock::TLock(TKzArchive& archive) : archive_(archive) { archive_.status_ = TKzArchiveStatus::Working; }

TKzArchive::TLock::~TLock() {
    // Only Working is replaced, so an archive marked unusable during the work stays unusable.
    if (archive_.status_ == TKzArchiveStatus::Working) archive_.status_ = TKzArchiveStatus::Ready;
}

void TKzArchive::Load() {
    TLock lock(*this);
    try {
        LoadCentralDirectory();
    } catch (...) {
        // The hook is called on failure too, so a front end can show the entries read so far
        // before the error reaches the caller.
        if (LoadHook) LoadHook();
        throw;
    }
    if (LoadHook) LoadHook();
}

// Only passes the wish to abort back; each caller decides what to raise.
bool TKzArchive::ReportArchiveProgress(uint8_t progress) {
    bool abort = false;
    if (ArchiveProgressHook) ArchiveProgressHook(progress, abort);
    return abort;
}

bool TKzArchive::ReportItemProgress(uint8_t progress) {
    bool abort = false;
    const TKzArchiveItem* item = CurrentItem();
    if (ItemProgressHook && item != nullptr) ItemProgressHook(*item, progress, abort);
    return abort;
}

void TKzArchive::RequireUsable() const {
    if (status_ == TKzArchiveStatus::Unusable) throw EKzNoArchive();
}

// ---- TKzZipArchive: reading ---------------------------------------------------

TKzZipArchive::TKzZipArchive(const std::string& fileName) : TKzArchive(fileName), directory_(fileName) {}

// The directory is read from the offset the end record gives up to the end
// record itself, or to the ZIP64 end record when there is one: the loop ends
// only where a record ends exactly there, and anything else in between is
// not a directory record. The end record's
// entry count only scales the progress; nothing is allocated by it.
void TKzZipArchive::LoadCentralDirectory() {
    // An empty file is an archive without entries, not an error.
    if (stream_.Size() == 0) return;
    const int64_t endPosition = FindEndRecord(stream_);
    if (endPosition < 0) {
        MarkUnusable();
        throw EKzZipInvalid();
    }
    endRecord_.Read(stream_);
    if (endRecord_.fixed.signature != kEndOfCentralDirSignature) throw EKzZipInvalid();
    // Taken before the ZIP64 step, which works on the same stream and may move its position. The
    // protected span therefore runs through the end record.
    directoryEnd_ = static_cast<uint64_t>(stream_.Position());
    ApplyZip64EndRecord(stream_, endPosition, endRecord_);
    directoryStart_ = endRecord_.fixed.directoryOffset;
    const auto expected = static_cast<int64_t>(endRecord_.fixed.totalEntries);
    directory_.Load(endRecord_.fixed.directoryOffset, endRecord_.directoryEnd, [this, expected](int64_t read) {
        if (ReportArchiveProgress(PercentOf(read, expected))) {
            // The directory is only partly read at this point, so the archive must not be
            // processed afterwards.
            MarkUnusable();
            throw EKzUserAbort();
        }
    });
    ReportArchiveProgress(100);
}

const TKzArchiveItem* TKzZipArchive::CurrentItem() {
    if (currentIndex_ < 0 || currentIndex_ >= Count()) return nullptr;
    return &directory_.Item(currentIndex_);
}

// ---- TKzZipArchive: extraction --------------------------------------------------

void TKzZipArchive::ExtractMatching(const std::string& mask, const std::string& exclusion) {
    ProcessMatching(mask, exclusion, TKzProcessType::kExtract);
}

void TKzZipArchive::TestMatching(const std::string& mask, const std::string& exclusion) {
    ProcessMatching(mask, exclusion, TKzProcessType::kTest);
}

void TKzZipArchive::ExtractEntry(int32_t index) { ProcessEntry(index, TKzProcessType::kExtract); }

void TKzZipArchive::TestEntry(int32_t index) { ProcessEntry(index, TKzProcessType::kTest); }

namespace {

bool IsFolderEntryName(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

}  // namespace

// A folder entry is selected when its name without the last separator is;
// it makes a folder only when extracting with the stored paths.
bool TKzZipArchive::Selects(const std::string& name, const std::string& mask, const std::string& exclusion,
                            TKzProcessType type) const {
    if (!IsFolderEntryName(name)) return NameMatchesPattern(name, mask) && !NameMatchesPattern(name, exclusion);
    // Both options are required, so the masked value is compared with the pair; a test for nonzero
    // would accept either one alone.
    if (type != TKzProcessType::kExtract || (ExtractOptions & (eoRestorePath | eoCreateDirs)) != (eoRestorePath | eoCreateDirs)) {
        return false;
    }
    const std::string folder = name.substr(0, name.size() - 1);
    return NameMatchesPattern(folder, mask) && !NameMatchesPattern(folder, exclusion);
}

void TKzZipArchive::ProcessMatching(const std::string& mask, const std::string& exclusion, TKzProcessType type) {
    // Applies the base-folder rule again before any entry is processed, as the folder may have
    // gone since it was set.
    SetBaseFolder(BaseFolder());
    RequireUsable();
    if (Count() == 0) return;
    // Each pass starts with only the directory's span taken, so claims from an earlier pass do not
    // count.
    spans_.Reset(directoryStart_, directoryEnd_);
    for (int32_t i = 0; i < Count(); ++i) {
        TKzZipItem& item = Item(i);
        if (Selects(item.Name(), mask, exclusion, type)) {
            ProcessEntry(i, type);
        } else if (ItemDoneHook) {
            ItemDoneHook(item, type, TKzItemOutcome::kNotSelected);
        }
        // Entries passed over count as well. An abort stops the pass between entries, and those
        // already extracted stay.
        if (ReportArchiveProgress(PercentOf(i + 1, Count()))) throw EKzUserAbort();
    }
    ReportArchiveProgress(100);
}

std::optional<int32_t> TKzZipArchive::ClaimEntrySpan(uint64_t start, uint64_t end) {
    const auto run = spans_.TClaim(start, end, currentIndex_);
    if (!run) return std::nullopt;
    // Asks for the owner of the first shared byte: against a run [100, 500), a claim of [50, 200)
    // asks about 100 and one of [300, 400) about 300.
    return OwnerAt(*run, std::max(start, run->start));
}

// The run's entries lie in index order through the file: the owner is the
// last of them whose local header starts at or before the byte.
int32_t TKzZipArchive::OwnerAt(const TEntrySpans::TRun& run, uint64_t at) {
    int32_t low = run.first;
    int32_t high = run.last;
    while (low < high) {
        // Rounds up, since with 4 and 5 left, rounding down could pick 4 forever. For entries 4 to
        // 7 starting at 100, 200, 300 and 400, byte 250 tries 6, then 5, and returns 5. The
        // directory's run has equal ends, so it skips the loop and needs no item lookup.
        const int32_t middle = low + (high - low + 1) / 2;
        if (directory_.ItemCopy(middle).LocalHeaderOffset() <= at) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

void TKzZipArchive::ProcessEntry(int32_t index, TKzProcessType type) {
    // Must come before the lock, which sets the status to Working and would hide an unusable
    // archive.
    RequireUsable();
    TLock lock(*this);
    TKzZipItem& item = Item(index);
    bool confirm = true;
    if (ConfirmItemHook) ConfirmItemHook(item, type, confirm);
    if (!confirm) {
        if (ItemDoneHook) ItemDoneHook(item, type, TKzItemOutcome::kDeclined);
        return;
    }
    // Set before the step runs, because item progress and span claims made during decoding take
    // the entry from it.
    currentIndex_ = index;
    try {
        const TKzItemOutcome outcome = type == TKzProcessType::kExtract ? ExtractStep(item) : TestStep(item);
        if (ItemDoneHook) ItemDoneHook(item, type, outcome);
    } catch (const Exception& error) {
        // The exception ends here, so one bad entry does not stop the pass. If the archive was
        // marked unusable, the next selected entry fails RequireUsable, outside this try, and that
        // ends the pass.
        if (ItemFailureHook) ItemFailureHook(item, type, ClassifyError(error), FailureText(error));
    }
}

TKzItemOutcome TKzZipArchive::ExtractStep(TKzZipItem& item) {
    if (!ExtractToFileProc) throw EKzZipNoExtraction();
    return ExtractToFileProc(*this, item, item.Name());
}

TKzItemOutcome TKzZipArchive::TestStep(TKzZipItem& item) {
    if (!TestProc) throw EKzZipNoExtraction();
    TKzBitBucketStream sink(kTestRing);
    try {
        TestProc(*this, item, sink);
    } catch (const EKzUserAbort&) {
        // Raised again after the mark, so ProcessEntry still reports the abort for this entry.
        MarkUnusable();
        throw;
    }
    return TKzItemOutcome::kDone;
}

}  // namespace kelvane
