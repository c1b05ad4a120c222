// What the Unzip button does, for every front end of the self-extractor:
// read the archive afresh, make the target folder, extract every entry with
// the mask "*.*" and give the final count. The front end supplies its
// questions (a terminal's or the windows' dialogs) and keeps the flags.
#pragma once

#include <cstdint>
#include <string>

#include "sfxarchive/unzipper.h"

namespace kelvane {

enum class TOverwriteAnswer { Yes, No, NoToAll, YesToAll, Closed };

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

class TUnzipRun {
public:
    // Installs the progress and password events on `unzipper`; both
    // objects must outlive the run.
    TUnzipRun(TKzUnZipper& unzipper, TSfxPrompts& prompts);

    // Opens `archive` (reading it anew), creates `folder` with its parents
    // when missing, makes it the base folder and extracts (or, with
    // ProcessType Test, checks) every entry. Existing files are replaced
    // without a question when `overwriteWithoutPrompt`. Returns the final
    // count: every entry of the archive, whatever became of it. Failures
    // outside the entries go to the caller.
    int32_t Run(const std::string& archive, const std::string& folder, bool overwriteWithoutPrompt,
                TKzProcessType type = TKzProcessType::Extract);

    TSfxFlags Flags;

private:
    void AnswerOverwrite(const std::string& path, bool& confirm);

    TKzUnZipper& unzipper_;
    TSfxPrompts& prompts_;
};

// "%d file(s) unzipped successfully"
std::string FinalCountMessage(int32_t count);

// A failure that ends a run as the failure box shows it: with a full stop
// added when the message's last character sorts after ".".
std::string AsSentence(const std::string& message);

}  // namespace kelvane
