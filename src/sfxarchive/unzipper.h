// TKzUnZipper: the unzip component a front end owns. Setting FileName opens
// and reads the archive; the component keeps the settings (base folder,
// options, password) and the events, passes them into every archive it
// opens, and answers the archive's overwrite and password questions.
//
// Each class of the chain adds one concern, so that a front end that only
// lists entries needs none of extraction's settings: the browser owns the
// archive and raises the reading events, the zip browser lists the
// entries, the unzipper adds extraction and its questions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sfxarchive/zip_archive.h"

namespace kelvane {

// A progress meter a front end shows: set to a percentage before the
// matching progress event is raised.
class TKzMeter {
public:
    virtual ~TKzMeter() = default;
    virtual void SetPosition(uint8_t percent) = 0;
};

class TKzBaseBrowser {
public:
    TKzBaseBrowser() = default;
    virtual ~TKzBaseBrowser() = default;
    TKzBaseBrowser(const TKzBaseBrowser&) = delete;
    TKzBaseBrowser& operator=(const TKzBaseBrowser&) = delete;

    const std::string& FileName() const { return fileName_; }
    // Frees any open archive; when `name` names an existing file, opens,
    // initialises and reads a new one (its failures reach the caller, the
    // archive stays with what was read); then raises OnChange.
    void SetFileName(const std::string& name);

    const std::string& BaseDirectory() const { return baseDirectory_; }
    // With an archive open, goes through the base-folder rule (raising
    // EKzNoSuchDirectory for a missing folder); else only stored.
    void SetBaseDirectory(const std::string& folder);

    TKzMeter* ArchiveProgressMeter = nullptr;
    TKzMeter* ItemProgressMeter = nullptr;
    TKzArchiveProgressEvent OnArchiveProgress;
    TKzArchiveItemProgressEvent OnArchiveItemProgress;
    TKzArchiveItemConfirmEvent OnConfirmProcessItem;
    TKzArchiveItemFailureEvent OnProcessItemFailure;
    TKzArchiveItemDoneEvent OnProcessItemDone;
    TKzNotifyEvent OnLoad;
    TKzNotifyEvent OnChange;

protected:
    virtual void InitArchive(TKzZipArchive& archive);
    TKzZipArchive* Archive() const { return archive_.get(); }

private:
    void DoArchiveProgress(uint8_t progress, bool& abort);
    void DoItemProgress(const TKzArchiveItem& item, uint8_t progress, bool& abort);
    void DoConfirmItem(const TKzArchiveItem& item, TKzProcessType type, bool& confirm);

    std::string fileName_;
    std::string baseDirectory_;
    std::unique_ptr<TKzZipArchive> archive_;
};

class TKzCustomZipBrowser : public TKzBaseBrowser {
public:
    // The archive's entry count, 0 without an archive.
    int32_t Count() const;
    // Entry by index (0 based), valid until the next call; an archive must
    // be open.
    const TKzZipItem& Item(int32_t index) const;
};

class TKzCustomUnZipper : public TKzCustomZipBrowser {
public:
    TKzExtractOptions ExtractOptions = eoCreateDirs;
    // Tried first on encrypted entries; every answer to a password request
    // replaces it, so later entries and later archives start with it.
    std::string Password;
    uint8_t PasswordRetries = 3;
    TKzConfirmOverwriteEvent OnConfirmOverwrite;
    TKzNeedPasswordEvent OnNeedPassword;

    // Extracts every entry `mask` selects. Raises EKzNoArchive without an
    // archive, and whatever the archive's ExtractMatching raises.
    void ExtractMatching(const std::string& mask);
    // The same selection, decoded and checked, nothing written.
    void TestMatching(const std::string& mask);

protected:
    void InitArchive(TKzZipArchive& archive) override;

private:
    void AnswerOverwrite(std::string& name, bool& confirm);
    void AnswerPassword(TKzZDecoder& sender, std::string& password);
    TKzZipArchive& RequireArchive() const;
};

// The component the front ends own: the unzipper as it stands.
using TKzUnZipper = TKzCustomUnZipper;

}  // namespace kelvane
