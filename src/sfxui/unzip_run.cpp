/*
 * Carries out one extraction or test of a whole archive and counts the result. The constructor
 * hooks the unzipper's events to this object; Run then opens the archive, prepares the folder and
 * starts the unzipper, which reports back through those events. Finished and skipped entries reach
 * the tally through OnProcessItemDone, failed ones through OnProcessItemFailure. The progress
 * events carry an abort request or a stop signal back to the unzipper.
 */
#include "sfxui/unzip_run.h"

#include "sfxarchive/base_folder.h"
#include "zipcore/archive_exceptions.h"

namespace kelvane {

namespace {

constexpr const char* kAllEntries = "*.*";

// Clears UnzipRunning however the run ends.
class TRunningFlag {
public:
    explicit TRunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~TRunningFlag() { flag_ = false; }
    TRunningFlag(const TRunningFlag&) = delete;
    TRunningFlag& operator=(const TRunningFlag&) = delete;

private:
    bool& flag_;
};

}  // namespace

// The count goes on after the list is full: 12 misses give missed = 12 and 10 lines, and the
// difference is what a front end reports as "more".
void TRunTally::Missed(const std::string& name, const std::string& why) {
    ++missed;
    if (misses.size() < kMissesShown) misses.push_back(name + ": " + why);
}

// The callbacks capture `this`. The atomic member makes the class neither copyable nor movable, so
// the captured address stays right for the object's whole life.
TUnzipRun::TUnzipRun(TKzUnZipper& unzipper, TSfxPrompts& prompts) : unzipper_(unzipper), prompts_(prompts) {
    unzipper_.OnArchiveProgress = [this](uint8_t, bool& abort) { abort = Flags.AbortRequested || !Running; };
    unzipper_.OnArchiveItemProgress = [this](const TKzArchiveItem&, uint8_t, bool& abort) {
        abort = Flags.AbortRequested || !Running;
    };
    unzipper_.OnNeedPassword = [this](TKzZDecoder&, std::string& password) { prompts_.AskPassword(password); };
    unzipper_.OnProcessItemDone = [this](const TKzArchiveItem& item, TKzProcessType type, TKzItemOutcome outcome) {
        Tally(item, outcome);
        if (OnEntryDone) OnEntryDone(item, type, outcome);
    };
    unzipper_.OnProcessItemFailure = [this](const TKzArchiveItem& item, TKzProcessType type, TKzErrorInfo error,
                                            const std::string& message) {
        // Failures are counted here, because Tally handles just the outcomes of entries that did
        // not fail.
        tally_.Missed(item.Name(), message);
        if (OnEntryFailed) OnEntryFailed(item, type, error, message);
    };
}

TRunTally TUnzipRun::Run(const std::string& archive, const std::string& folder, bool overwriteWithoutPrompt,
                         TKzProcessType type) {
    // Cleared first, so that after a throw Tally() describes this run and not the one before.
    tally_ = {};
    // The archive is opened and counted before the folder is made: if this throws, no new folder
    // is left behind.
    unzipper_.SetFileName(archive);
    tally_.entries = unzipper_.Count();
    MakeBaseFolder(folder);
    try {
        unzipper_.SetBaseDirectory(folder);
    } catch (const EKzNoSuchDirectory& error) {
        throw Exception(error.Message() + ": " + folder);
    }
    if (overwriteWithoutPrompt) {
        // The unzipper is reused between runs, so a handler installed by an earlier run has to be
        // removed or it would still ask.
        unzipper_.OnConfirmOverwrite = nullptr;
    } else {
        unzipper_.OnConfirmOverwrite = [this](std::string& path, bool& confirm) { AnswerOverwrite(path, confirm); };
        // A "to All" answer lasts for one run; the next one asks afresh.
        Flags.OverwriteAll = false;
        Flags.SkipAll = false;
    }
    {
        TRunningFlag running(Flags.UnzipRunning);
        if (type == TKzProcessType::kExtract) {
            unzipper_.ExtractMatching(kAllEntries);
        } else {
            unzipper_.TestMatching(kAllEntries);
        }
    }
    return tally_;
}

void TUnzipRun::Tally(const TKzArchiveItem& item, TKzItemOutcome outcome) {
    switch (outcome) {
        case TKzItemOutcome::kDone:
        case TKzItemOutcome::kFolderMade:
            tally_.Unzipped();
            break;
        case TKzItemOutcome::kDeclined:
        case TKzItemOutcome::kUnsafeName:
            tally_.Missed(item.Name(), MissReason(outcome));
            break;
        // An entry that was not selected counts as neither unzipped nor missed.
        case TKzItemOutcome::kNotSelected:
            break;
    }
}

const char* MissReason(TKzItemOutcome outcome) {
    switch (outcome) {
        case TKzItemOutcome::kDeclined: return "kept the existing file";
        case TKzItemOutcome::kUnsafeName: return "skipped, the name would lie outside the folder";
        default: return "";
    }
}

// An earlier "to All" answer settles the matter without a prompt. Once one of the two flags is
// set, the prompt is not reached again in that run, so the other stays false.
void TUnzipRun::AnswerOverwrite(const std::string& path, bool& confirm) {
    if (Flags.OverwriteAll) {
        confirm = true;
        return;
    }
    if (Flags.SkipAll) {
        confirm = false;
        return;
    }
    switch (prompts_.AskOverwrite(path)) {
        case TOverwriteAnswer::kYes:
            confirm = true;
            break;
        case TOverwriteAnswer::kNo:
            confirm = false;
            break;
        case TOverwriteAnswer::kNoToAll:
            confirm = false;
            Flags.SkipAll = true;
            break;
        case TOverwriteAnswer::kYesToAll:
            confirm = true;
            Flags.OverwriteAll = true;
            break;
    }
}

// With 5 entries, 3 unzipped and 2 missed the text is "3 of 5 file(s) unzipped"; with nothing
// missed the total is left out.
std::string FinalCountMessage(const TRunTally& tally) {
    if (tally.missed == 0) return std::to_string(tally.unzipped) + " file(s) unzipped successfully";
    return std::to_string(tally.unzipped) + " of " + std::to_string(tally.entries) + " file(s) unzipped";
}

std::string AsSentence(const std::string& message) {
    // "Disk full" becomes "Disk full.", while a message ending in "." or "!" stays as it is, since
    // neither sorts after ".". The empty test comes first because back() needs at least one
    // character.
    return !message.empty() && message.back() > '.' ? message + "." : message;
}

}  // namespace kelvane
