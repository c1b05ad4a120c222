#include "engine/salvage_pass.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include "engine/central_directory.h"
#include "engine/central_scan.h"
#include "engine/crc_verification.h"
#include "engine/data_descriptor.h"
#include "engine/entry_writer.h"
#include "engine/exe_stub.h"
#include "engine/gap_recovery.h"
#include "engine/local_header_index.h"
#include "engine/missing_data.h"
#include "engine/progress_pacer.h"
#include "engine/repair_target.h"
#include "engine/rescue_folder.h"
#include "engine/signature_search.h"
#include "engine/verify_ahead.h"
#include "platform/ascii_case.h"
#include "platform/events.h"
#include "platform/exceptions.h"
#include "streams/buffered_stream64.h"
#include "streams/chunked_copy.h"
#include "streams/stream64.h"
#include "streams/stream_view.h"
#include "zipformat/name_text.h"

namespace kelvane {

namespace {

constexpr int64_t kLocalHeaderFixedSize = 30;

// Stored names use "/", "\" or ":" between folders; the extension is the
// part from the last dot after the last of them.
bool IsTextName(const ByteBuffer& name) {
    const auto isSeparator = [](uint8_t c) { return c == '/' || c == '\\' || c == ':'; };
    const auto dot = std::find(name.rbegin(), name.rend(), '.');
    if (dot == name.rend() || std::find_if(name.rbegin(), dot, isSeparator) != dot) return false;
    const std::string extension = AsciiUpper(std::string(dot.base() - 1, name.end()));
    return extension == ".TXT" || extension == ".ASC";
}

// Could a ZIP writer have written this header? The bytes "PK\3\4" also turn
// up in executable stubs and in compressed data, and what follows them there
// would send the scan gigabytes past the real entries. Data running past the
// end of the file is no reason to doubt a header: a cut-off download looks
// like that.
bool IsPlausibleHeader(const THeaderImage& h) {
    const uint16_t m = h.method;
    const bool knownMethod = m <= 12 || m == 14 || m == 16 || (m >= 18 && m <= 20) || (m >= 93 && m <= 99);
    return knownMethod && (h.versionNeeded & 0xFF) < 100;
}

// Every writer names its entries ("-" for a pipe), and no name holds a NUL.
bool IsPlausibleName(const ByteBuffer& name) {
    return !name.empty() && std::find(name.begin(), name.end(), 0) == name.end();
}

class TSalvagePass {
public:
    TSalvagePass(TRepairHost& host, const TProgressProc& progress) : host_(host), progress_(progress) {}

    bool Run(const std::string& sourceName, const std::string& targetName);

private:
    enum class TEntryOutcome {
        kDone,         // written, or failed and logged: the iteration ends as usual
        kCutShort,     // name or extra field cut off: on from the resume position, silently
        kImplausible,  // not a header after all: on from the resume position, logged in one line
        kStopScan,     // header image cut off: the scan is over
    };

    void Log(const std::string& line) { host_.RepairLog->Append(line); }
    const TSetting& Options() const { return host_.Options; }
    bool Running() const { return host_.RepairRunning.load(); }

    void OpenFiles(const std::string& sourceName, const std::string& targetName);
    void CollectCentralHeaders();
    void ScanForEntries();
    TEntryOutcome SalvageEntry();
    TEntryOutcome ReadEntryHeader(TEntryRecord& record);
    TEntryOutcome SkipImplausibleHeader();
    std::optional<TCentralRecord> CentralRecordOf(const TEntryRecord& record);
    bool StoredCopiesAgree(const TEntryRecord& record, uint32_t localCrc, const TCentralRecord* central,
                           int64_t dataStart);
    void AddToDirectory(const TEntryRecord& record, TEntryReport& report);
    std::optional<uint64_t> RescueEntry(TEntryRecord& record, uint32_t storedCrc, TStreamView& view,
                                        TEntryReport& report);
    std::optional<TDecodedCrc> DecodedAhead(const THeaderImage& h, int64_t dataStart);
    void FlipWrittenBit(const TEntryRecord& record, uint64_t bit);
    void RecoverGapBefore(int64_t end, bool betweenEntries);
    void FinishOutput();
    std::string NothingSalvagedReason() const;

    TRepairHost& host_;
    const TProgressProc& progress_;
    std::unique_ptr<TFileBufferedStream64> source_;
    std::unique_ptr<TRepairTarget> target_;
    std::unique_ptr<TCentralDirectory> directory_;
    // With more than one verifying thread: the workers, reading source_.
    std::unique_ptr<TVerifyAhead> verifyAhead_;
    std::optional<TZeroFillBudget> budget_;
    int64_t sourceSize_ = 0;
    std::optional<TCentralList> centrals_;  // with cross-reference only
    ByteBuffer archiveComment_;             // likewise
    // Noted by the central-directory scan, so the file is read once.
    TLocalHeaderIndex localHeaders_;
    // Central offsets plus this are places in the damaged file; learnt from
    // the first entry found in the directory.
    std::optional<int64_t> shift_;
    // Copies of big entries keep the window's events flowing and heed a Stop.
    TEventsPacer copyEvents_;
    TCopyWatch copyWatch_{&host_.RepairRunning, &copyEvents_};

    int32_t entryNumber_ = 0;
    int32_t headersFound_ = 0;
    int64_t headerStart_ = 0;
    int64_t resumePosition_ = 0;
    int64_t previousEnd_ = 0;  // where the data of the last entry written ended
};

bool TSalvagePass::Run(const std::string& sourceName, const std::string& targetName) {
    bool result = false;
    try {
        OpenFiles(sourceName, targetName);
        progress_(0, kProgressReset);
        CollectCentralHeaders();
        ScanForEntries();
        if (directory_->Count() > 0) {
            FinishOutput();
            target_->Commit();
            progress_(100, kProgressPhaseDone);
            result = true;
        } else if (Running()) {
            // Nothing to write: no output at all, and the reason (a Stop is its own).
            throw Exception(NothingSalvagedReason());
        }
    } catch (const Exception& e) {
        if (host_.ShowError) host_.ShowError(e);
    } catch (const std::bad_alloc&) {
        if (host_.ShowError) host_.ShowError(EOutOfMemory());
    }
    verifyAhead_.reset();
    target_.reset();
    source_.reset();
    directory_.reset();
    centrals_.reset();
    progress_(0, kProgressReset);
    return result;
}

void TSalvagePass::OpenFiles(const std::string& sourceName, const std::string& targetName) {
    source_ = std::make_unique<TFileBufferedStream64>(sourceName, kRepairBufferCapacity);
    source_->SetUnreadableHandler([this](int64_t start, int64_t end) {
        Log("Unreadable bytes at offsets " + std::to_string(start) + "-" + std::to_string(end - 1) + " (" +
            std::to_string(end - start) + " bytes), read as zeros.");
    });
    sourceSize_ = source_->Size();
    budget_.emplace(sourceSize_);
    // Every entry would fail its check in an unusable folder: say so before
    // anything is written.
    if (Options().FixCRC) RequireUsableTempDir(Options().TempDir);
    target_ = std::make_unique<TRepairTarget>(targetName, sourceName, host_.Output, Options().TempDir);
    directory_ = std::make_unique<TCentralDirectory>(target_->Folder(), host_.SpillMemoryLimit);
    if (const int32_t threads = VerifyingThreads(Options().Threads); Options().FixCRC && threads > 1) {
        verifyAhead_ = std::make_unique<TVerifyAhead>(*source_, sourceSize_, host_.RepairRunning, threads - 1);
    }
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
    centrals_.emplace(CentralRecordsIn(*source_), Options().TempDir, host_.SpillMemoryLimit);
    ScanCentralHeaders(*source_, *centrals_, progress_, host_.RepairRunning, &localHeaders_);
    const std::optional<ByteBuffer> comment = ArchiveComment(*source_);
    archiveComment_ = comment.value_or(ByteBuffer{});
    if (host_.Report) host_.Report->Directory(centrals_->Count(), comment.has_value());
}

void TSalvagePass::ScanForEntries() {
    source_->SetPosition(0);
    target_->Stream().SetPosition(0);
    TProgressPacer pacer(progress_, sourceSize_);
    while (Running()) {
        const int64_t sliceEnd = source_->Position() + kScanSlice;
        if (!localHeaders_.SeekNext(*source_, sliceEnd)) {
            if (source_->Position() + 4 > sourceSize_) break;
            pacer.Step(source_->Position());
            continue;
        }
        headerStart_ = source_->Position();
        resumePosition_ = source_->Seek64(4, soFromCurrent);
        const TEntryOutcome outcome = SalvageEntry();
        if (outcome == TEntryOutcome::kStopScan) break;
        if (outcome == TEntryOutcome::kCutShort || outcome == TEntryOutcome::kImplausible) continue;
        Log(kLogSeparator);
        pacer.Step(source_->Position());
    }
    if (Running()) RecoverGapBefore(sourceSize_, false);
}

TSalvagePass::TEntryOutcome TSalvagePass::SalvageEntry() {
    try {
        auto record = std::make_unique<TEntryRecord>();
        if (const TEntryOutcome outcome = ReadEntryHeader(*record); outcome != TEntryOutcome::kDone) return outcome;
        const int64_t dataStart = source_->Position();
        const std::optional<TCentralRecord> central = CentralRecordOf(*record);
        const uint32_t localCrc = record->header.crc32;
        TEntryReport report;
        report.name = NameToDisplayText(record->fileName);
        report.sourceOffset = headerStart_;
        report.listed = central && headerStart_ == static_cast<int64_t>(central->fixed.localHeaderOffset);
        Log("File Name: " + report.name);
        record->metadata = central ? MetadataOf(*central) : VouchForUtf8Name(record->header, record->fileName);
        if (Options().CrossRef) {
            report.sizesFrom =
                CrossCheckEntry(*record, central ? &*central : nullptr, source_.get(), dataStart, copyWatch_);
        }
        report.storedCrcsAgreed = StoredCopiesAgree(*record, localCrc, central ? &*central : nullptr, dataStart);
        const bool confirmed = central && central->fixed.header.compressedSize == record->header.compressedSize;
        const TMissingData missing = SettleMissingData(
            record->header, static_cast<uint64_t>(std::max<int64_t>(sourceSize_ - dataStart, 0)), confirmed, *budget_);
        report.zeroFilled = missing.zeroFilled;
        report.dropped = missing.dropped;
        Log("Compressed Size: " + std::to_string(record->header.compressedSize));
        Log("Uncompressed Size: " + std::to_string(record->header.uncompressedSize));

        const uint32_t storedCrc = record->header.crc32;
        TStreamView view(*source_, dataStart, record->header.compressedSize);
        if (Options().FixCRC) {
            report.crc = CorrectEntryCrc(*record, view, host_, report.storedCrcsAgreed,
                                         DecodedAhead(record->header, dataStart));
        }
        report.unreadable = view.TouchesUnreadable();
        const std::optional<uint64_t> correctedBit = RescueEntry(*record, storedCrc, view, report);
        view.SetPosition(0);
        // The data takes exactly compressed-size bytes; the view supplies
        // zeros where the damaged file ends early.
        if (!WriteLocalEntry(target_->Stream(), *record, view, copyWatch_)) return TEntryOutcome::kStopScan;
        if (correctedBit) FlipWrittenBit(*record, *correctedBit);
        report.unreadable = view.TouchesUnreadable() || source_->TouchesUnreadable(headerStart_, dataStart);
        AddToDirectory(*record, report);
        Log("Finish processing file (No." + std::to_string(entryNumber_) + ").");
        RecoverGapBefore(headerStart_, true);
        previousEnd_ = source_->Position();
    } catch (const EPassFatal&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;  // shown as out of memory: skipping entries would hide it
    } catch (const std::exception& e) {
        source_->SetPosition(resumePosition_);
        Log("Error occurs when processing file (No." + std::to_string(entryNumber_) + "): " + e.what() +
            ". Skip it.");
    }
    return TEntryOutcome::kDone;
}

// Reads the header image, the name and the extra field that follow the
// signature. A header image cut off by the end of the file ends the scan; a
// header no ZIP writer would write, or a name or extra field cut off, sends
// the scan on from the resume position.
TSalvagePass::TEntryOutcome TSalvagePass::ReadEntryHeader(TEntryRecord& record) {
    std::array<uint8_t, THeaderImage::kSize> image{};
    const bool whole = source_->Read(image.data(), image.size()) == static_cast<int32_t>(image.size());
    record.header = THeaderImage::Parse(image);
    bool cutShort = false;
    if (whole) {
        // The header image alone refuses most false signatures: nothing
        // behind it is read for them (a run of signatures would otherwise
        // read tens of kilobytes of "name" and "extra field" for each).
        if (!IsPlausibleHeader(record.header)) return SkipImplausibleHeader();
        record.fileName.resize(record.header.fileNameLength);
        record.extraField.resize(record.header.extraFieldLength);
        for (ByteBuffer* field : {&record.fileName, &record.extraField}) {
            const auto length = static_cast<int32_t>(field->size());
            cutShort = cutShort || (length > 0 && source_->Read(field->data(), length) < length);
        }
        if (!cutShort && !IsPlausibleName(record.fileName)) return SkipImplausibleHeader();
    }
    ++entryNumber_;
    ++headersFound_;
    // A self-extracting output's stub goes in front of the first entry found,
    // and its log lines before that entry's.
    if (entryNumber_ == 1) WriteExeStub(*source_, target_->Stream(), headerStart_, host_, copyWatch_);
    Log("Start processing file (No." + std::to_string(entryNumber_) + ") ....");
    Log("Collect defail information.");
    if (!whole) {
        Log("Local header is corrupted, stop repairing the current file.");
        Log(kLogSeparator);
        return TEntryOutcome::kStopScan;
    }
    if (cutShort) {
        source_->SetPosition(resumePosition_);
        return TEntryOutcome::kCutShort;
    }
    record.zip64 = ApplyZip64Field(record.extraField, record.header);
    return TEntryOutcome::kDone;
}

TSalvagePass::TEntryOutcome TSalvagePass::SkipImplausibleHeader() {
    Log("Skip the implausible local header at offset " + std::to_string(headerStart_) + ".");
    source_->SetPosition(resumePosition_);
    return TEntryOutcome::kImplausible;
}

// The entry's own record in the damaged file's directory: the one of its
// name at its place, once the shift of the whole archive is known.
std::optional<TCentralRecord> TSalvagePass::CentralRecordOf(const TEntryRecord& record) {
    if (!centrals_) return std::nullopt;
    const int i = centrals_->FindByNameAt(record.fileName, headerStart_, shift_.value_or(0));
    if (i < 0) return std::nullopt;
    TCentralRecord central = (*centrals_)[static_cast<size_t>(i)];
    if (!shift_) shift_ = headerStart_ - static_cast<int64_t>(central.fixed.localHeaderOffset);
    return central;
}

// A CRC-32 that two of the copies the damaged file stores for the entry
// (its local header, its central record, its descriptor) agree on was
// written for the data: data that decodes to another value has changed.
bool TSalvagePass::StoredCopiesAgree(const TEntryRecord& record, uint32_t localCrc, const TCentralRecord* central,
                                     int64_t dataStart) {
    const THeaderImage& h = record.header;
    if (h.crc32 == 0) return false;
    int copies = localCrc == h.crc32 ? 1 : 0;
    if (central != nullptr && central->fixed.header.crc32 == h.crc32) ++copies;
    if (copies < 2 && (h.flag & kFlagDataDescriptor) &&
        DescriptorCrcBehind(*source_, dataStart + static_cast<int64_t>(h.compressedSize), h.compressedSize) == h.crc32) {
        ++copies;
    }
    return copies >= 2;
}

void TSalvagePass::AddToDirectory(const TEntryRecord& record, TEntryReport& report) {
    directory_->Add(record, Options().ChkText && IsTextName(record.fileName) ? 1 : 0);
    report.targetOffset = record.localHeaderOffset;
    report.compressedSize = record.header.compressedSize;
    report.uncompressedSize = record.header.uncompressedSize;
    if (report.crc == TCrcOutcome::kUnverifiable) report.unverifiedReason = UnverifiedReason(record);
    if (host_.Report) host_.Report->Entry(report);
}

// With a rescue folder, a damaged entry's content goes there. A corrected
// entry is exact again: it keeps the CRC-32 the damaged file gave it, and its
// data is written with the bit put right.
std::optional<uint64_t> TSalvagePass::RescueEntry(TEntryRecord& record, uint32_t storedCrc, TStreamView& view,
                                                  TEntryReport& report) {
    if (Options().RescueFolder.empty() || record.header.compressedSize == 0 || !MayBeDamaged(report)) {
        return std::nullopt;
    }
    report.uncompressedSize = record.header.uncompressedSize;
    const std::optional<uint64_t> correctedBit = RescueIntoFolder(host_, record, storedCrc, view, report, copyWatch_);
    if (correctedBit) {
        record.header.crc32 = storedCrc;
        report.crc = TCrcOutcome::kMatched;
    }
    return correctedBit;
}

// Sets the workers on the entries after this one, and gives this one's
// decoding when a worker made it. Data with bytes known to be unreadable is
// decoded by the pass, which reads them as zeros.
std::optional<TDecodedCrc> TSalvagePass::DecodedAhead(const THeaderImage& h, int64_t dataStart) {
    if (!verifyAhead_) return std::nullopt;
    const int64_t dataEnd = dataStart + static_cast<int64_t>(std::min<uint64_t>(
                                            h.compressedSize, static_cast<uint64_t>(INT64_MAX - dataStart)));
    verifyAhead_->Foresee(dataEnd);
    const std::optional<TDecodedCrc> decoded = verifyAhead_->Take(VerifyKeyOf(h, dataStart));
    if (source_->TouchesUnreadable(dataStart, dataEnd)) return std::nullopt;
    return decoded;
}

void TSalvagePass::FlipWrittenBit(const TEntryRecord& record, uint64_t bit) {
    TFileStream64& target = target_->Stream();
    const int64_t end = target.Position();
    const auto at = static_cast<int64_t>(record.localHeaderOffset + THeaderImage::kSize + 4 + record.fileName.size() +
                                         record.extraField.size() + bit / 8);
    uint8_t byte = 0;
    target.SetPosition(at);
    target.Read(&byte, 1);
    byte ^= static_cast<uint8_t>(1u << (bit % 8));
    target.SetPosition(at);
    target.Write(&byte, 1);
    target.SetPosition(end);
}

// The bytes from the end of the last entry written to `end` may hold entries
// whose local header was lost. Between two entries the log tells of every
// gap; before the first and after the last entry only when the directory
// places an entry there (those are a stub's code or the old directory).
void TSalvagePass::RecoverGapBefore(int64_t end, bool betweenEntries) {
    if (!Options().CrossRef || !Options().RepairGap || !centrals_ || end - previousEnd_ <= 0) return;
    const TGap gap{previousEnd_, end, shift_.value_or(0)};
    const bool edge = !betweenEntries || directory_->Count() == 1;
    if (edge && centrals_->FindByOffset(gap.start - gap.shift, gap.end - gap.shift).Empty()) return;
    Log(kLogSeparator);
    Log("Find gap between two files, processing it...");
    TGapContext context{target_->Stream(), *source_, *centrals_, host_, *budget_, copyWatch_, entryNumber_};
    RecoverGap(gap, context, [this](TEntryRecord& record, TEntryReport& report) { AddToDirectory(record, report); });
}

void TSalvagePass::FinishOutput() {
    Log("Write central directory structure");
    // A trial's output keeps no local headers to make the records from, and
    // drops whatever it is given.
    if (!host_.Output.trial) directory_->WriteTo(target_->Stream(), host_.RepairRunning, archiveComment_);
    RequireCompleteWrites(target_->Stream());
    AddExtraPadding(*source_, target_->Stream(), host_, copyWatch_);
}

std::string TSalvagePass::NothingSalvagedReason() const {
    const std::string bytes = std::to_string(sourceSize_) + " bytes of " + source_->FileName();
    if (headersFound_ == 0) return "No local header found in the " + bytes;
    return "No entry could be salvaged from the " + bytes;
}

}  // namespace

bool SalvagePass(TRepairHost& host, const std::string& sourceName, const std::string& targetName,
                 const TProgressProc& progress) {
    TSalvagePass pass(host, progress);
    return pass.Run(sourceName, targetName);
}

}  // namespace kelvane
