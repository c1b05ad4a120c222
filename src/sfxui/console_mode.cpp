#include "sfxui/console_mode.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <istream>
#include <ostream>

#include "platform/exceptions.h"
#include "platform/stop_signals.h"
#include "platform/terminal_echo.h"
#include "platform/terminal_text.h"
#include "sfxui/unzip_run.h"

namespace kelvane {

namespace {

// A terminal asks for a password three times per entry; the windows ask
// up to 255 times, which only a dialog's Cancel makes bearable.
constexpr uint8_t kConsolePasswordRetries = 3;

class TTerminalPrompts : public TSfxPrompts {
public:
    explicit TTerminalPrompts(TConsole& console) : console_(console) {}

    std::string CurrentName;

    TOverwriteAnswer AskOverwrite(const std::string& path) override {
        // Without a terminal nobody can answer: keep what is there.
        if (!console_.interactive) return TOverwriteAnswer::kNo;
        for (;;) {
            console_.err << TerminalText("File '" + path + "' already exists, overwrite it?")
                         << " [y]es, [n]o, [a]ll, none: " << std::flush;
            std::string answer;
            // The input has ended: nobody is left to say yes.
            if (!std::getline(console_.in, answer)) return TOverwriteAnswer::kNo;
            if (const auto known = OverwriteAnswerOf(answer)) return *known;
        }
    }

    void AskPassword(std::string& password) override {
        if (!console_.interactive) return;
        std::string typed;
        {
            TEchoOff echoOff(true);
            console_.err << "Password for " << TerminalText(CurrentName) << ": " << std::flush;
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
        std::snprintf(size, sizeof size, "%10" PRIu64, item.UncompressedSize());
        out << size << "  " << DosDateTimeText(item.Date(), item.Time()) << "  " << TerminalText(item.Name()) << '\n';
        total += item.UncompressedSize();
    }
    out << total << " bytes in " << unzipper.Count() << " entries\n";
    return 0;
}

// One line per entry, its name as a terminal may show it.
class TEntryLines {
public:
    explicit TEntryLines(std::ostream& out) : out_(out) {}

    void Done(const TKzArchiveItem& item, TKzProcessType type, TKzItemOutcome outcome) {
        switch (outcome) {
            case TKzItemOutcome::kDone:
                Line(type == TKzProcessType::kExtract ? "extracted" : "ok", item.Name());
                break;
            case TKzItemOutcome::kFolderMade:
                Line("folder", item.Name());
                break;
            case TKzItemOutcome::kDeclined:
                Line("kept", item.Name() + " (exists)");
                break;
            case TKzItemOutcome::kUnsafeName:
                Line("skipped", item.Name() + " (would lie outside the folder)");
                break;
            case TKzItemOutcome::kNotSelected:
                Line("passed", item.Name());
                break;
        }
    }

    void Failed(const TKzArchiveItem& item, const std::string& message) { Line("failed", item.Name() + ": " + message); }

private:
    void Line(const char* what, const std::string& text) {
        char label[16];
        std::snprintf(label, sizeof label, "%-10s", what);
        out_ << "  " << label << ' ' << TerminalText(text) << '\n';
    }

    std::ostream& out_;
};

// The exit status after a stop signal: the shell's 128 + the signal.
constexpr int kSignalStatusBase = 128;

}  // namespace

std::optional<TOverwriteAnswer> OverwriteAnswerOf(std::string answer) {
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (answer == "y" || answer == "yes") return TOverwriteAnswer::kYes;
    if (answer == "n" || answer == "no") return TOverwriteAnswer::kNo;
    if (answer == "a" || answer == "all") return TOverwriteAnswer::kYesToAll;
    if (answer == "none") return TOverwriteAnswer::kNoToAll;
    return std::nullopt;
}

int RunConsoleMode(const TConsoleOptions& options, const std::string& archive, TConsole& console) {
    TKzUnZipper unzipper;
    unzipper.ExtractOptions = eoCreateDirs | eoRestorePath;
    unzipper.PasswordRetries = kConsolePasswordRetries;
    TTerminalPrompts prompts(console);
    TUnzipRun run(unzipper, prompts);
    const TStopSignals signals(run.Running);
    TEntryLines lines(console.out);
    unzipper.OnConfirmProcessItem = [&prompts](const TKzArchiveItem& item, TKzProcessType, bool&) {
        prompts.CurrentName = item.Name();
    };
    run.OnEntryDone = [&lines](const TKzArchiveItem& item, TKzProcessType type, TKzItemOutcome outcome) {
        lines.Done(item, type, outcome);
    };
    run.OnEntryFailed = [&lines](const TKzArchiveItem& item, TKzProcessType, TKzErrorInfo, const std::string& message) {
        lines.Failed(item, message);
    };
    try {
        switch (options.action) {
            case TConsoleAction::kList:
                unzipper.SetFileName(archive);
                return ListEntries(unzipper, console.out);
            case TConsoleAction::kTest: {
                const TRunTally tally = run.Run(archive, "", false, TKzProcessType::kTest);
                console.out << tally.unzipped << " of " << tally.entries << " entries tested good\n";
                return tally.missed == 0 ? 0 : 1;
            }
            case TConsoleAction::kExtract: {
                const TRunTally tally = run.Run(archive, options.folder, options.overwrite);
                console.out << FinalCountMessage(tally) << '\n';
                return tally.missed == 0 ? 0 : 1;
            }
            case TConsoleAction::kHelp:
                return 0;
        }
    } catch (const Exception& error) {
        if (signals.Caught() != 0) {
            console.out << FinalCountMessage(run.Tally()) << '\n' << std::flush;
            console.err << "wrenlet: stopped by signal " << signals.Caught() << '\n';
            return kSignalStatusBase + signals.Caught();
        }
        console.err << "wrenlet: " << TerminalText(AsSentence(FailureText(error))) << '\n';
        return 1;
    }
    return 0;
}

}  // namespace kelvane
