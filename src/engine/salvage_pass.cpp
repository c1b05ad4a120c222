#include "engine/salvage_pass.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/central_scan.h"
#include "engine/crc_verification.h"
#include "engine/entry_writer.h"
#include "engine/gap_recovery.h"
#include "engine/progress_pacer.h"
#include "engine/signature_search.h"
#include "platform/exceptions.h"
#include "platform/file_handle.h"
#include "streams/buffered_stream64.h"
#include "streams/stream64.h"
#include "streams/stream_view.h"
#include "zipformat/name_text.h"

namespace kelvane {

namespace {

constexpr uint32_t kSourceBufferCapacity = 32u << 20;
// How far one search step may run before the pass looks at the stop flag,
// the window and the gauge again.
constexpr int64_t kScanSlice = 4 << 20;
constexpr std::array<uint32_t, 1> kLocalHeaderOnly = {kLocalHeaderSignature};

// Stored names use "/", "\" or ":" between folders; the extension is the
// part from the last dot after the last of them.
bool IsTextName(const ByteBuffer& name) {
    const auto isSeparator = [](uint8_t c) { return c == '/' || c == '\\' || c == ':'; };
    const auto dot = std::find(name.rbegin(), name.rend(), '.');
    if (dot == name.rend() || std::find_if(name.rbegin(), dot, isSeparator) != dot) return false;
    std::string extension(dot.base() - 1, name.end());
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return extension == ".TXT" || extension == ".ASC";
}

class TSalvagePass {
public:
    TSalvagePass(TRepairHost& host, const TProgressProc& progress) : host_(host), progress_(progress) {}

    bool Run(const std::string& sourceName, const std::string& targetName);

private:
    enum class EntryOutcome {
        kDone,       // written, or failed and logged: the iteration ends as usual
        kCutShort,   // name or extra field cut off: on from the resume position, silently
        kStopScan,   // header image cut off: the scan is over
    };

    void Log(const std::string& line) { host_.RepairLog->Append(line); }
    const TSetting& Options() const { return host_.Options; }
    bool Running() const { return host_.RepairRunning.load(); }

    void CollectCentralHeaders();
    void ScanForEntries();
    EntryOutcome SalvageEntry();
    EntryOutcome ReadEntryHeader(TEntryRecord& record);
    void RecoverGapBefore(const ByteBuffer& currentName);
    void FinishOutput();

    TRepairHost& host_;
    const TProgressProc& progress_;
    std::unique_ptr<TFileBufferedStream64> source_;
    std::unique_ptr<TFileStream64> target_;
    int64_t sourceSize_ = 0;
    TEntryList entries_;
    std::optional<TCentralList> centrals_;     // with cross-reference only
    std::optional<TSignatureList> signatures_;

    int32_t entryNumber_ = 0;
    int64_t headerStart_ = 0;
    int64_t resumePosition_ = 0;
    int64_t previousEnd_ = -1;
    uint32_t previousLength_ = 0;
    ByteBuffer previousName_;
};

bool TSalvagePass::Run(const std::string& sourceName, const std::string& targetName) {
    bool result = false;
    try {
        source_ = std::make_unique<TFileBufferedStream64>(sourceName, kSourceBufferCapacity);
        target_ = std::make_unique<TFileStream64>(targetName, kCreateMode);
        sourceSize_ = source_->Size();
        progress_(0, kProgressReset);
        CollectCentralHeaders();
        ScanForEntries();
        FinishOutput();
        progress_(100, kProgressPhaseDone);
        result = !entries_.empty();
    } catch (const Exception& e) {
        if (host_.ShowError) host_.ShowError(e);
    } catch (const std::bad_alloc&) {
        if (host_.ShowError) host_.ShowError(EOutOfMemory());
    }
    target_.reset();
    source_.reset();
    entries_.clear();
    centrals_.reset();
    signatures_.reset();
    progress_(0, kProgressReset);
    return result;
}

// With cross-reference the gauge has two phases: the central-directory scan,
// then salvaging.
void TSalvagePass::CollectCentralHeaders() {
    if (!Options().CrossRef) {
        progress_(1, kProgressPhases);
        return;
    }
    progress_(2, kProgressPhases);
    Log("Collect central header informations...");
    Log(kLogSeparator);
    centrals_.emplace();
    signatures_.emplace();
    ScanCentralHeaders(*source_, *signatures_, *centrals_, progress_, host_.RepairRunning);
}

void TSalvagePass::ScanForEntries() {
    source_->SetPosition(0);
    target_->SetPosition(0);
    TProgressPacer pacer(progress_, sourceSize_);
    while (Running()) {
        const int64_t sliceEnd = source_->Position() + kScanSlice;
        if (!SeekNextSignature(*source_, kLocalHeaderOnly, sliceEnd)) {
            if (source_->Position() + 4 > sourceSize_) break;
            pacer.Step(source_->Position());
            continue;
        }
        headerStart_ = source_->Position();
        resumePosition_ = source_->Seek64(4, soFromCurrent);
        ++entryNumber_;
        const EntryOutcome outcome = SalvageEntry();
        if (outcome == EntryOutcome::kStopScan) break;
        if (outcome == EntryOutcome::kCutShort) continue;
        Log(kLogSeparator);
        pacer.Step(source_->Position());
    }
}

TSalvagePass::EntryOutcome TSalvagePass::SalvageEntry() {
    try {
        Log("Start processing file (No." + std::to_string(entryNumber_) + ") ....");
        Log("Collect defail information.");
        auto record = std::make_unique<TEntryRecord>();
        if (const EntryOutcome cut = ReadEntryHeader(*record); cut != EntryOutcome::kDone) return cut;
        Log("File Name: " + NameToDisplayText(record->fileName));
        if (Options().CrossRef) {
            CrossCheckEntry(*record, centrals_ ? &*centrals_ : nullptr, signatures_ ? &*signatures_ : nullptr,
                            source_->Position());
        }
        Log("Compressed Size: " + std::to_string(record->header.compressedSize));
        Log("Uncompressed Size: " + std::to_string(record->header.uncompressedSize));

        TStreamView view(*source_, source_->Position(), record->header.compressedSize);
        if (Options().FixCRC) CorrectEntryCrc(*record, view, host_);
        view.SetPosition(0);
        // The data takes exactly compressed-size bytes; the view supplies
        // zeros where the damaged file ends early.
        WriteLocalEntry(*target_, *record, view);
        ByteBuffer name = record->fileName;
        entries_.push_back(std::move(record));
        Log("Finish processing file (No." + std::to_string(entryNumber_) + ").");
        RecoverGapBefore(name);

        previousEnd_ = source_->Position();
        previousLength_ = static_cast<uint32_t>(previousEnd_ - headerStart_);
        previousName_ = std::move(name);
    } catch (const EFWriteError&) {
        throw;
    } catch (const std::exception& e) {
        source_->SetPosition(resumePosition_);
        Log("Error occurs when processing file (No." + std::to_string(entryNumber_) + "): " + e.what() +
            ". Skip it.");
    }
    return EntryOutcome::kDone;
}

// Reads the header image, the name and the extra field that follow the
// signature. A header image cut off by the end of the file ends the scan; a
// name or extra field cut off sends the scan on from the resume position.
TSalvagePass::EntryOutcome TSalvagePass::ReadEntryHeader(TEntryRecord& record) {
    std::array<uint8_t, THeaderImage::kSize> image{};
    if (source_->Read(image.data(), image.size()) < static_cast<int32_t>(image.size())) {
        Log("Local header is corrupted, stop repairing the current file.");
        Log(kLogSeparator);
        return EntryOutcome::kStopScan;
    }
    record.header = THeaderImage::Parse(image);
    record.fileName.resize(record.header.fileNameLength);
    record.extraField.resize(record.header.extraFieldLength);
    for (ByteBuffer* field : {&record.fileName, &record.extraField}) {
        const auto length = static_cast<int32_t>(field->size());
        if (length > 0 && source_->Read(field->data(), length) < length) {
            source_->SetPosition(resumePosition_);
            return EntryOutcome::kCutShort;
        }
    }
    return EntryOutcome::kDone;
}

// The bytes between the previous entry and this one may hold an entry whose
// local header was lost. The previous end starts at -1, so there is never a
// gap before the first entry.
void TSalvagePass::RecoverGapBefore(const ByteBuffer& currentName) {
    if (!Options().CrossRef || !Options().RepairGap || !centrals_) return;
    if (previousEnd_ < 0 || headerStart_ < 0 || headerStart_ - previousEnd_ <= 0) return;
    Log(kLogSeparator);
    Log("Find gap between two files, processing it...");
    const TGap gap{currentName, previousName_, previousLength_, previousEnd_, headerStart_};
    if (auto rebuilt = RecoverGap(gap, *target_, *source_, entryNumber_, *centrals_, host_)) {
        entries_.push_back(std::move(rebuilt));
    }
}

void TSalvagePass::FinishOutput() {
    Log("Write central directory structure");
    WriteCentralDirectory(entries_, *target_, Options().ChkText, host_.RepairRunning);
    RequireCompleteWrites(*target_);
}

}  // namespace

bool SalvagePass(TRepairHost& host, const std::string& sourceName, const std::string& targetName,
                 const TProgressProc& progress) {
    TSalvagePass pass(host, progress);
    return pass.Run(sourceName, targetName);
}

void WriteCentralDirectory(TEntryList& entries, TFileStream64& target, bool chkText,
                           const std::atomic<bool>& running) {
    // A Stop that ended the scan asked for the entries found so far, so their
    // directory is written in full; only a Stop arriving during this write
    // cuts it short.
    const bool stoppable = running.load();
    const auto directoryStart = static_cast<uint32_t>(target.Position());
    uint16_t written = 0;
    for (auto& entry : entries) {
        if (stoppable && !running.load()) break;
        TCentralFixedPart fixed;
        fixed.versionMadeBy = entry->header.versionNeeded;
        fixed.header = entry->header;
        fixed.internalAttributes = chkText && IsTextName(entry->fileName) ? 1 : 0;
        fixed.localHeaderOffset = entry->localHeaderOffset;
        WriteRecord(target, kCentralHeaderSignature, {fixed.Serialize(), entry->fileName, entry->extraField});
        entry.reset();
        ++written;
    }
    TEndOfCentralDir end;
    end.entryCount = written;  // the records actually there, so the archive stays consistent
    end.directorySize = static_cast<uint32_t>(target.Position()) - directoryStart;
    end.directoryOffset = directoryStart;
    const auto bytes = end.Serialize();
    target.Write(bytes.data(), bytes.size());
}

}  // namespace kelvane
