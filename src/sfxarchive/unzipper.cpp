/*
 * Connects a front end's events and settings to the one archive it has open. Setting the file name
 * creates the archive, lets the virtual InitArchive install the hooks, and only then loads it, so
 * events from loading already reach the front end. The hooks look up the event handlers at the
 * moment of each call, so a handler may be assigned after opening; the extraction settings are
 * handed over once, at opening.
 */
#include "sfxarchive/unzipper.h"

#include <sys/stat.h>

#include "sfxarchive/base_folder.h"
#include "sfxarchive/entry_extraction.h"
#include "zipcore/archive_exceptions.h"

namespace kelvane {

namespace {

// Follows symbolic links, so a link to a file counts, and so does anything else that is not a
// folder.
bool IsExistingFile(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

// ---- TKzBaseBrowser ---------------------------------------------------------

void TKzBaseBrowser::SetFileName(const std::string& name) {
    fileName_ = name;
    // The old archive goes first, so if opening the new one raises, none is left open.
    archive_.reset();
    if (!name.empty() && IsExistingFile(name)) {
        archive_ = std::make_unique<TKzZipArchive>(name);
        InitArchive(*archive_);
        // Must follow InitArchive, or loading would run without hooks. If it raises, the archive
        // stays in place and OnChange is not raised.
        archive_->Load();
    }
    if (OnChange) OnChange();
}

void TKzBaseBrowser::SetBaseDirectory(const std::string& folder) {
    if (archive_ != nullptr) {
        archive_->SetBaseFolder(folder);
        // Read back so that the component shows the folder as the archive normalised it. If the
        // archive refuses the folder, the previous value stays.
        baseDirectory_ = archive_->BaseFolder();
    } else {
        baseDirectory_ = folder;
    }
}

void TKzBaseBrowser::InitArchive(TKzZipArchive& archive) {
    if (ArchiveProgressMeter != nullptr) ArchiveProgressMeter->SetPosition(0);
    if (ItemProgressMeter != nullptr) ItemProgressMeter->SetPosition(0);
    // A folder stored while no archive was open first meets the base-folder rule here.
    archive.SetBaseFolder(baseDirectory_);
    archive.ArchiveProgressHook = [this](uint8_t progress, bool& abort) { DoArchiveProgress(progress, abort); };
    archive.ItemProgressHook = [this](const TKzArchiveItem& item, uint8_t progress, bool& abort) {
        DoItemProgress(item, progress, abort);
    };
    archive.ConfirmItemHook = [this](const TKzArchiveItem& item, TKzProcessType type, bool& confirm) {
        DoConfirmItem(item, type, confirm);
    };
    archive.LoadHook = [this] {
        if (OnLoad) OnLoad();
    };
    archive.ItemFailureHook = [this](const TKzArchiveItem& item, TKzProcessType type, TKzErrorInfo error,
                                     const std::string& message) {
        if (OnProcessItemFailure) OnProcessItemFailure(item, type, error, message);
    };
    archive.ItemDoneHook = [this](const TKzArchiveItem& item, TKzProcessType type, TKzItemOutcome outcome) {
        if (OnProcessItemDone) OnProcessItemDone(item, type, outcome);
    };
}

// The abort flag is the archive's own variable, passed through by reference; with no handler it
// keeps the value it came with.
void TKzBaseBrowser::DoArchiveProgress(uint8_t progress, bool& abort) {
    if (ArchiveProgressMeter != nullptr) ArchiveProgressMeter->SetPosition(progress);
    if (OnArchiveProgress) OnArchiveProgress(progress, abort);
}

void TKzBaseBrowser::DoItemProgress(const TKzArchiveItem& item, uint8_t progress, bool& abort) {
    if (ItemProgressMeter != nullptr) ItemProgressMeter->SetPosition(progress);
    if (OnArchiveItemProgress) OnArchiveItemProgress(item, progress, abort);
}

void TKzBaseBrowser::DoConfirmItem(const TKzArchiveItem& item, TKzProcessType type, bool& confirm) {
    // Clears the previous entry's percentage before the front end is asked about the next one.
    if (ItemProgressMeter != nullptr) ItemProgressMeter->SetPosition(0);
    if (OnConfirmProcessItem) OnConfirmProcessItem(item, type, confirm);
}

// ---- TKzCustomZipBrowser ------------------------------------------------------

int32_t TKzCustomZipBrowser::Count() const { return Archive() == nullptr ? 0 : Archive()->Count(); }

const TKzZipItem& TKzCustomZipBrowser::Item(int32_t index) const {
    if (Archive() == nullptr) throw EKzNoArchive();
    return Archive()->Item(index);
}

// ---- TKzCustomUnZipper ----------------------------------------------------------

void TKzCustomUnZipper::ExtractMatching(const std::string& mask) { RequireArchive().ExtractMatching(mask, ""); }

void TKzCustomUnZipper::TestMatching(const std::string& mask) { RequireArchive().TestMatching(mask, ""); }

void TKzCustomUnZipper::InitArchive(TKzZipArchive& archive) {
    // The base class goes first and installs the reading hooks; the lines below add only what
    // extraction needs.
    TKzCustomZipBrowser::InitArchive(archive);
    archive.Password = Password;
    archive.ExtractOptions = ExtractOptions;
    archive.PasswordRetries = PasswordRetries;
    archive.ConfirmOverwriteHook = [this](std::string& name, bool& confirm) { AnswerOverwrite(name, confirm); };
    archive.NeedPasswordHook = [this](TKzZDecoder& sender, std::string& password) { AnswerPassword(sender, password); };
    archive.ExtractToFileProc = ExtractEntryToFile;
    archive.ExtractToStreamProc = ExtractEntryToStream;
    // Testing decodes through the same function as extraction to a stream; only the stream it is
    // given differs.
    archive.TestProc = ExtractEntryToStream;
}

void TKzCustomUnZipper::AnswerOverwrite(std::string& name, bool& confirm) {
    // With no handler the answer is yes.
    confirm = true;
    if (OnConfirmOverwrite) OnConfirmOverwrite(name, confirm);
}

void TKzCustomUnZipper::AnswerPassword(TKzZDecoder& sender, std::string& password) {
    if (OnNeedPassword) OnNeedPassword(sender, password);
    // The answer is kept twice: here for archives opened later, and in the open archive for its
    // later entries. With no handler, the password that came in is stored unchanged.
    Password = password;
    if (Archive() != nullptr) Archive()->Password = password;
}

TKzZipArchive& TKzCustomUnZipper::RequireArchive() const {
    if (Archive() == nullptr) throw EKzNoArchive();
    return *Archive();
}

}  // namespace kelvane
