#include "sfxui/unzip_run.h"

#include <filesystem>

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

TUnzipRun::TUnzipRun(TKzUnZipper& unzipper, TSfxPrompts& prompts) : unzipper_(unzipper), prompts_(prompts) {
    unzipper_.OnArchiveProgress = [this](uint8_t, bool& abort) { abort = Flags.AbortRequested; };
    unzipper_.OnArchiveItemProgress = [this](const TKzArchiveItem&, uint8_t, bool& abort) { abort = Flags.AbortRequested; };
    unzipper_.OnNeedPassword = [this](TKzZDecoder&, std::string& password) { prompts_.AskPassword(password); };
}

int32_t TUnzipRun::Run(const std::string& archive, const std::string& folder, bool overwriteWithoutPrompt,
                       TKzProcessType type) {
    unzipper_.SetFileName(archive);
    // A folder that cannot be made is reported by the base folder's rule next.
    std::error_code ignored;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ignored)) std::filesystem::create_directories(folder, ignored);
    unzipper_.SetBaseDirectory(folder);
    if (overwriteWithoutPrompt) {
        unzipper_.OnConfirmOverwrite = nullptr;
    } else {
        unzipper_.OnConfirmOverwrite = [this](std::string& path, bool& confirm) { AnswerOverwrite(path, confirm); };
        Flags.OverwriteAll = false;
        Flags.SkipAll = false;
    }
    {
        TRunningFlag running(Flags.UnzipRunning);
        if (type == TKzProcessType::Extract) {
            unzipper_.ExtractMatching(kAllEntries);
        } else {
            unzipper_.TestMatching(kAllEntries);
        }
    }
    return unzipper_.Count();
}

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
        case TOverwriteAnswer::Yes:
            confirm = true;
            break;
        case TOverwriteAnswer::No:
            confirm = false;
            break;
        case TOverwriteAnswer::NoToAll:
            confirm = false;
            Flags.SkipAll = true;
            break;
        case TOverwriteAnswer::YesToAll:
            confirm = true;
            Flags.OverwriteAll = true;
            break;
        case TOverwriteAnswer::Closed:
            break;
    }
}

std::string FinalCountMessage(int32_t count) { return std::to_string(count) + " file(s) unzipped successfully"; }

std::string AsSentence(const std::string& message) {
    return !message.empty() && message.back() > '.' ? message + "." : message;
}

}  // namespace kelvane
