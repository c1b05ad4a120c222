#include "sfxui/console_mode.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <istream>
#include <ostream>

#include "platform/exceptions.h"
#include "sfxui/unzip_run.h"

namespace kelvane {

namespace {

// A terminal asks for a password three times per entry; the windows ask
// up to 255 times, which only a dialog's Cancel makes bearable.
constexpr uint8_t kConsolePasswordRetries = 3;

// Turns the terminal's echo off while a password is typed. It is turned off
// before the prompt shows and the change never flushes input: an answer typed
// the moment the prompt appears must not be thrown away.
class TEchoOff {
public:
    explicit TEchoOff(bool active) {
        active_ = active && tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (!active_) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    ~TEchoOff() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

class TTerminalPrompts : public TSfxPrompts {
public:
    explicit TTerminalPrompts(TConsole& console) : console_(console) {}

    std::string CurrentName;

    TOverwriteAnswer AskOverwrite(const std::string& path) override {
        // Without a terminal nobody can answer: keep what is there.
        if (!console_.interactive) return TOverwriteAnswer::No;
        console_.err << "File '" << path << "' already exists, overwrite it? [y]es, [n]o, [A]ll, [N]one: " << std::flush;
        std::string answer;
        if (!std::getline(console_.in, answer)) return TOverwriteAnswer::No;
        if (answer == "y" || answer == "Y") return TOverwriteAnswer::Yes;
        if (answer == "A") return TOverwriteAnswer::YesToAll;
        if (answer == "N") return TOverwriteAnswer::NoToAll;
        return TOverwriteAnswer::No;
    }

    void AskPassword(std::string& password) override {
        if (!console_.interactive) return;
        std::string typed;
        {
            TEchoOff echoOff(true);
            console_.err << "Password for " << CurrentName << ": " << std::flush;
            if (!std::getline(console_.in, typed)) return;
        }
        console_.err << '\n';
        password = typed;
    }

private:
    TConsole& console_;
};

std::string DosDateTimeText(uint16_t date, uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", 1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                  time >> 11, (time >> 5) & 0x3F);
    return text;
}

int ListEntries(const TKzUnZipper& unzipper, std::ostream& out) {
    uint64_t total = 0;
    for (int32_t i = 0; i < unzipper.Count(); ++i) {
        const TKzZipItem& item = unzipper.Item(i);
        char size[24];
        std::snprintf(size, sizeof size, "%10u", item.UncompressedSize());
        out << size << "  " << DosDateTimeText(item.Date(), item.Time()) << "  " << item.Name() << '\n';
        total += item.UncompressedSize();
    }
    out << total << " bytes in " << unzipper.Count() << " entries\n";
    return 0;
}

// Per-entry lines and the tally behind the exit status.
class TEntryReport {
public:
    explicit TEntryReport(std::ostream& out) : out_(out) {}

    void Done(const TKzArchiveItem& item, TKzProcessType type, TKzItemOutcome outcome) {
        switch (outcome) {
            case TKzItemOutcome::Done:
                Line(type == TKzProcessType::Extract ? "extracted" : "ok", item.Name());
                ++good_;
                break;
            case TKzItemOutcome::Declined:
                Line("kept", item.Name() + " (exists)");
                ++missed_;
                break;
            case TKzItemOutcome::UnsafeName:
                Line("skipped", item.Name() + " (would lie outside the folder)");
                ++missed_;
                break;
            case TKzItemOutcome::NotSelected:
                Line("folder", item.Name());
                break;
        }
    }

    void Failed(const TKzArchiveItem& item, const std::string& message) {
        Line("failed", item.Name() + ": " + message);
        ++missed_;
    }

    int Good() const { return good_; }
    int Missed() const { return missed_; }

private:
    void Line(const char* what, const std::string& text) {
        char label[16];
        std::snprintf(label, sizeof label, "%-10s", what);
        out_ << "  " << label << ' ' << text << '\n';
    }

    std::ostream& out_;
    int good_ = 0;
    int missed_ = 0;
};

}  // namespace

int RunConsoleMode(const TConsoleOptions& options, const std::string& archive, TConsole& console) {
    TKzUnZipper unzipper;
    unzipper.ExtractOptions = eoCreateDirs | eoRestorePath;
    unzipper.PasswordRetries = kConsolePasswordRetries;
    // A file that failed keeps what was decoded, as the windows leave it.
    DeleteFailedOutput = false;
    TTerminalPrompts prompts(console);
    TUnzipRun run(unzipper, prompts);
    TEntryReport report(console.out);
    unzipper.OnConfirmProcessItem = [&prompts](const TKzArchiveItem& item, TKzProcessType, bool&) {
        prompts.CurrentName = item.Name();
    };
    unzipper.OnProcessItemDone = [&report](const TKzArchiveItem& item, TKzProcessType type, TKzItemOutcome outcome) {
        report.Done(item, type, outcome);
    };
    unzipper.OnProcessItemFailure = [&report](const TKzArchiveItem& item, TKzProcessType, TKzErrorInfo,
                                              const std::string& message) { report.Failed(item, message); };
    try {
        switch (options.action) {
            case TConsoleAction::List:
                unzipper.SetFileName(archive);
                return ListEntries(unzipper, console.out);
            case TConsoleAction::Test: {
                const int32_t count = run.Run(archive, "", false, TKzProcessType::Test);
                console.out << report.Good() << " of " << count << " entries tested good\n";
                break;
            }
            case TConsoleAction::Extract:
                console.out << FinalCountMessage(run.Run(archive, options.folder, options.overwrite)) << '\n';
                break;
            case TConsoleAction::Help:
                return 0;
        }
    } catch (const Exception& error) {
        console.err << "wrenlet: " << AsSentence(error.Message()) << '\n';
        return 1;
    }
    return report.Missed() == 0 ? 0 : 1;
}

}  // namespace kelvane
