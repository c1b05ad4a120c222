// The archive model of the self-extractor: an archive file opened for
// reading (never written), its central directory checked once and then read
// entry by entry from the file (central_directory.h), and the extraction of
// those entries below a base folder. The
// unzip component (unzipper.h) creates one, installs its hooks and forwards
// its properties; the front ends talk to the component.
//
// Every offset in the archive is a position in the whole file, stub
// included: a self-extracting file is written that way. An archive whose
// offsets count from its own start behind a stub is not readable here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/exceptions.h"
#include "platform/stream.h"
#include "sfxarchive/archive_item.h"
#include "sfxarchive/central_directory.h"
#include "sfxarchive/entry_spans.h"
#include "sfxarchive/read_ahead_stream.h"
#include "zipcore/error_class.h"
#include "zipcore/zip_crypt.h"

namespace kelvane {

enum class TKzArchiveStatus : uint8_t {
    Unusable = 0,  // no end record, or aborted: only opening the file again helps
    Ready = 1,
    Working = 2,   // an operation holds the archive
};

// Extraction options, combined as a set.
enum TKzExtractOption : uint8_t {
    eoCreateDirs = 1 << 0,   // create missing folders
    eoRestorePath = 1 << 1,  // keep the stored path below the base folder
};
using TKzExtractOptions = uint8_t;

enum class TKzProcessType : uint8_t { kExtract, kTest };

// How an entry went, when it did not fail (failures have an event of their own).
enum class TKzItemOutcome : uint8_t {
    kDone,         // written, or decoded and checked
    kFolderMade,   // a folder entry's folder is there
    kDeclined,     // an existing file was kept, or the item was not confirmed
    kUnsafeName,   // the name could put a file outside the base folder: skipped
    kNotSelected,  // the mask does not select it
};

using TKzArchiveProgressEvent = std::function<void(uint8_t progress, bool& abort)>;
using TKzArchiveItemProgressEvent = std::function<void(const TKzArchiveItem& item, uint8_t progress, bool& abort)>;
using TKzConfirmOverwriteEvent = std::function<void(std::string& name, bool& confirm)>;
using TKzArchiveItemConfirmEvent = std::function<void(const TKzArchiveItem& item, TKzProcessType type, bool& confirm)>;
// `message` is the failure's text, for front ends that show it.
using TKzArchiveItemFailureEvent = std::function<void(const TKzArchiveItem& item, TKzProcessType type,
                                                      TKzErrorInfo error, const std::string& message)>;
using TKzArchiveItemDoneEvent = std::function<void(const TKzArchiveItem& item, TKzProcessType type, TKzItemOutcome outcome)>;
using TKzNotifyEvent = std::function<void()>;

class TKzZipArchive;
using TKzExtractToFileProc = std::function<TKzItemOutcome(TKzZipArchive& archive, TKzZipItem& item, const std::string& name)>;
using TKzExtractToStreamProc = std::function<void(TKzZipArchive& archive, TKzZipItem& item, TStream& output)>;

// A failure as a front end shows it: the message, and the system's reason
// behind it when there is one.
std::string FailureText(const Exception& error);

// What the two archive classes share: the file, the status and its lock,
// the base folder, the progress and item hooks.
class TKzArchive {
public:
    // Opens `fileName` for reading, shared with every other reader and
    // writer; the base folder starts as the running program's folder.
    explicit TKzArchive(const std::string& fileName);
    virtual ~TKzArchive() = default;
    TKzArchive(const TKzArchive&) = delete;
    TKzArchive& operator=(const TKzArchive&) = delete;

    TKzArchiveStatus Status() const { return status_; }
    const std::string& FileName() const { return fileName_; }
    const std::string& BaseFolder() const { return baseFolder_; }
    // Through NormaliseBaseFolder; a missing folder raises and keeps the old value.
    void SetBaseFolder(const std::string& folder);
    TKzExtractOptions ExtractOptions = eoCreateDirs;

    // Reads the archive under the lock; the load hook runs however it ends.
    void Load();

    TKzArchiveProgressEvent ArchiveProgressHook;
    TKzArchiveItemProgressEvent ItemProgressHook;
    TKzArchiveItemConfirmEvent ConfirmItemHook;
    TKzArchiveItemFailureEvent ItemFailureHook;
    TKzArchiveItemDoneEvent ItemDoneHook;
    TKzNotifyEvent LoadHook;

    // The hooks' answers: true when the answer asks to abort.
    bool ReportArchiveProgress(uint8_t progress);
    bool ReportItemProgress(uint8_t progress);

    TStream& Stream() { return stream_; }
    // The variable that holds the archive stream, for the decompressor and
    // the decryption state, which reach their source through it.
    TStream* const* StreamVariable() const { return &streamVariable_; }
    // After an abort: every later operation fails until the file is opened again.
    void MarkUnusable() { status_ = TKzArchiveStatus::Unusable; }

protected:
    // Sets Working for one operation; Working turns back into Ready at its
    // end, any other status (Unusable after an abort) stays.
    class TLock {
    public:
        explicit TLock(TKzArchive& archive);
        ~TLock();
        TLock(const TLock&) = delete;
        TLock& operator=(const TLock&) = delete;

    private:
        TKzArchive& archive_;
    };

    virtual void LoadCentralDirectory() = 0;
    virtual const TKzArchiveItem* CurrentItem() = 0;

    // Raises EKzNoArchive for an Unusable archive.
    void RequireUsable() const;

    TReadAheadStream stream_;

private:
    TStream* streamVariable_ = &stream_;
    std::string fileName_;
    TKzArchiveStatus status_ = TKzArchiveStatus::Ready;
    std::string baseFolder_;
};

class TKzZipArchive : public TKzArchive {
public:
    explicit TKzZipArchive(const std::string& fileName);

    int32_t Count() const { return directory_.Count(); }
    // The entry `index`, read from the directory: valid until the next call
    // of Item. Raises ERangeError outside 0 to Count() - 1.
    TKzZipItem& Item(int32_t index) { return directory_.Item(index); }
    // The entry's name, read without touching what Item gave.
    std::string ItemName(int32_t index) { return directory_.ItemCopy(index).Name(); }
    const TKzZipDirectoryFileFooter& EndRecord() const { return endRecord_; }

    std::string Password;
    uint8_t PasswordRetries = 3;
    TKzConfirmOverwriteEvent ConfirmOverwriteHook;
    TKzNeedPasswordEvent NeedPasswordHook;
    TKzExtractToFileProc ExtractToFileProc;
    TKzExtractToStreamProc ExtractToStreamProc;
    TKzExtractToStreamProc TestProc;

    // Runs ExtractEntry for every entry that `mask` selects and `exclusion`
    // does not, in directory order, reporting archive progress after each.
    // Raises EKzNoSuchDirectory when the base folder has gone, EKzNoArchive
    // for an Unusable archive, EKzUserAbort when a progress answer aborts.
    void ExtractMatching(const std::string& mask, const std::string& exclusion);
    // The same walk, decoding each selected entry and checking its CRC-32
    // without writing anything.
    void TestMatching(const std::string& mask, const std::string& exclusion);

    // One entry under the lock; its failures go to ItemFailureHook, not
    // further. An Unusable archive raises EKzNoArchive.
    void ExtractEntry(int32_t index);
    void TestEntry(int32_t index);

    // Claims the bytes [start, end) of the file for the entry being
    // processed: nothing when no other entry's data and not the directory
    // lie there, else the index of the entry whose bytes they are
    // (TEntrySpans::kDirectory for the directory). Item's entry stays valid.
    std::optional<int32_t> ClaimEntrySpan(uint64_t start, uint64_t end);

protected:
    void LoadCentralDirectory() override;
    const TKzArchiveItem* CurrentItem() override;

private:
    bool Selects(const std::string& name, const std::string& mask, const std::string& exclusion, TKzProcessType type) const;
    void ProcessMatching(const std::string& mask, const std::string& exclusion, TKzProcessType type);
    void ProcessEntry(int32_t index, TKzProcessType type);
    TKzItemOutcome ExtractStep(TKzZipItem& item);
    TKzItemOutcome TestStep(TKzZipItem& item);
    // The owner of the byte `at` within `run`.
    int32_t OwnerAt(const TEntrySpans::TRun& run, uint64_t at);

    TKzZipDirectoryFileFooter endRecord_;
    // From the directory's first byte to the end of the end record.
    uint64_t directoryStart_ = 0;
    uint64_t directoryEnd_ = 0;
    TCentralDirectory directory_;
    TEntrySpans spans_;
    int32_t currentIndex_ = -1;
};

}  // namespace kelvane
