// What the Unzip button does, for every front end of the self-extractor:
// read the archive afresh, make the target folder, extract every entry with
// the mask "*.*" and give the final count. The front end supplies its
// questions (a terminal's or the windows' dialogs) and keeps the flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sfxarchive/unzipper.h"

namespace kelvane {

enum class TOverwriteAnswer { kYes, kNo, kNoToAll, kYesToAll };

class TSfxPrompts {
public:
    virtual ~TSfxPrompts() = default;
    // "File '<path>' already exists, overwrite it?"
    virtual TOverwriteAnswer AskOverwrite(const std::string& path) = 0;
    // May replace `password`; leaving it as it is tries it again.
    virtual void AskPassword(std::string& password) = 0;
};

// The run's state as the windows keep it: AbortRequested makes both
// progress answers abort; OverwriteAll and SkipAll hold the "to All" answers
// of one run.
struct TSfxFlags {
    bool UnzipRunning = false;
    bool AbortRequested = false;
    bool OverwriteAll = false;
    bool SkipAll = false;
};

// What became of a run's entries.
struct TRunTally {
    // The most misses the tally spells out; a million failed entries must
    // not make a million-line message box.
    static constexpr size_t kMissesShown = 10;

    int32_t entries = 0;   // in the archive
    int32_t unzipped = 0;  // files written, folders made, entries tested good
    int32_t missed = 0;    // failed, kept (not overwritten) or skipped (unsafe name)
    std::vector<std::string> misses;  // the first kMissesShown: "name: why"

    void Unzipped() { ++unzipped; }
    void Missed(const std::string& name, const std::string& why);
};

class TUnzipRun {
public:
    // Installs the progress and password events on `unzipper`; both
    // objects must outlive the run.
    TUnzipRun(TKzUnZipper& unzipper, TSfxPrompts& prompts);

    // Opens `archive` (reading it anew), creates `folder` with its parents
    // when missing, makes it the base folder and extracts (or, with
    // ProcessType Test, checks) every entry. Existing files are replaced
    // without a question when `overwriteWithoutPrompt`. Returns the final
    // tally. A folder that cannot be made, and other failures outside the
    // entries, go to the caller, naming the folder and the reason.
    TRunTally Run(const std::string& archive, const std::string& folder, bool overwriteWithoutPrompt,
                  TKzProcessType type = TKzProcessType::kExtract);

    TSfxFlags Flags;
    // Cleared by a stop signal (platform/stop_signals.h): the run then ends
    // as after an abort, at its next progress report.
    std::atomic<bool> Running{true};
    // What the run has done so far, also after it failed.
    const TRunTally& Tally() const { return tally_; }
    // Told of each entry as the run goes, after the tally.
    TKzArchiveItemDoneEvent OnEntryDone;
    TKzArchiveItemFailureEvent OnEntryFailed;

private:
    void AnswerOverwrite(const std::string& path, bool& confirm);
    void Tally(const TKzArchiveItem& item, TKzItemOutcome outcome);

    TKzUnZipper& unzipper_;
    TSfxPrompts& prompts_;
    TRunTally tally_;
};

// What to say about a missed entry that did not fail: why it was left.
const char* MissReason(TKzItemOutcome outcome);

// "%d file(s) unzipped successfully" when nothing was missed, else
// "%d of %d file(s) unzipped".
std::string FinalCountMessage(const TRunTally& tally);

// A failure that ends a run as the failure box shows it: with a full stop
// added when the message's last character sorts after ".".
std::string AsSentence(const std::string& message);

}  // namespace kelvane
