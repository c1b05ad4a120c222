/*
 * Runs the self-extractor on C streams: RunConsoleProgram parses the arguments and settles usage
 * errors and help itself, and RunConsoleMode lists, tests or extracts. For the latter two it
 * connects an unzipper, a run and the terminal prompts, and callbacks print a line as entries
 * finish or fail. Results go to the console's out and questions to err, so redirected results stay
 * free of prompts. The result becomes the exit status.
 */
#include "sfxui/console_mode.h"

#include <cctype>
#include <cinttypes>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/program_path.h"
#include "platform/stop_signals.h"
#include "platform/terminal_echo.h"
#include "platform/terminal_text.h"
#include "sfxui/unzip_run.h"

namespace kelvane {

namespace {

// A terminal asks for a password three times per entry; the windows ask
// up to 255 times, which only a dialog's Cancel makes bearable.
constexpr uint8_t kConsolePasswordRetries = 3;

// Writes by length rather than as a format string, so a "%" in an entry name comes out as it is.
void Put(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// The next line of `stream` without its "\n"; nothing once the input has
// ended before any character of a line.
std::optional<std::string> ReadLine(std::FILE* stream) {
    std::string line;
    // An int, because EOF must stay distinct from the byte 0xFF.
    int c;
    while ((c = std::getc(stream)) != EOF) {
        if (c == '\n') return line;
        line += static_cast<char>(c);
    }
    // A last line without "\n" still counts: "ab" and then the end gives "ab". An empty line gives
    // an empty string, which callers can tell from ended input.
    if (line.empty()) return std::nullopt;
    return line;
}

class TTerminalPrompts : public TSfxPrompts {
public:
    explicit TTerminalPrompts(TConsole& console) : console_(console) {}

    // AskPassword is not told which entry it asks for, so the confirm callback in RunConsoleMode
    // stores the name here beforehand.
    std::string CurrentName;

    TOverwriteAnswer AskOverwrite(const std::string& path) override {
        // Without a terminal nobody can answer: keep what is there.
        if (!console_.interactive) return TOverwriteAnswer::kNo;
        // Repeats until the answer is known or the input ends; an empty line or "maybe" brings the
        // question again.
        for (;;) {
            Put(console_.err,
                TerminalText("File '" + path + "' already exists, overwrite it?") + " [y]es, [n]o, [a]ll, none: ");
            // The question has no newline at its end, so it is flushed to be visible before the
            // read blocks.
            std::fflush(console_.err);
            const auto answer = ReadLine(console_.in);
            // The input has ended: nobody is left to say yes.
            if (!answer) return TOverwriteAnswer::kNo;
            if (const auto known = OverwriteAnswerOf(*answer)) return *known;
        }
    }

    // Leaves `password` as it was without a terminal or when the input has ended; an empty line
    // sets it to empty.
    void AskPassword(std::string& password) override {
        if (!console_.interactive) return;
        std::optional<std::string> typed;
        {
            // The inner block limits this guard to the prompt and the reading, and the early
            // return ends it as well.
            TEchoOff echoOff(true);
            Put(console_.err, "Password for " + TerminalText(CurrentName) + ": ");
            std::fflush(console_.err);
            typed = ReadLine(console_.in);
            if (!typed) return;
        }
        // The user's Enter was not echoed, so the line is ended here.
        Put(console_.err, "\n");
        password = *typed;
    }

private:
    TConsole& console_;
};

// Unpacks the DOS bit fields: date 0x5A6F gives 45, 3 and 15, time 0x6BC0 gives 13 and 30, printed
// as "2025-03-15 13:30". The seconds are dropped, and nothing is validated: a zero date shows as
// 1980-00-00.
std::string DosDateTimeText(uint16_t date, uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", 1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                  time >> 11, (time >> 5) & 0x3F);
    return text;
}

int ListEntries(const TKzUnZipper& unzipper, std::FILE* out) {
    uint64_t total = 0;
    for (int32_t i = 0; i < unzipper.Count(); ++i) {
        const TKzZipItem& item = unzipper.Item(i);
        // Room for the 20 digits of the largest 64-bit size and the terminator; sizes over ten
        // digits widen their column.
        char size[24];
        std::snprintf(size, sizeof size, "%10" PRIu64, item.UncompressedSize());
        Put(out, std::string(size) + "  " + DosDateTimeText(item.Date(), item.Time()) + "  " + TerminalText(item.Name()) +
                     "\n");
        total += item.UncompressedSize();
    }
    Put(out, std::to_string(total) + " bytes in " + std::to_string(unzipper.Count()) + " entries\n");
    return 0;
}

// One line per entry, its name as a terminal may show it.
class TEntryLines {
public:
    explicit TEntryLines(std::FILE* out) : out_(out) {}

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
    // Pads the label to ten characters, one more than "extracted", so the texts line up. The whole
    // text passes through TerminalText here, which covers failure messages as well as names.
    void Line(const char* what, const std::string& text) {
        char label[16];
        std::snprintf(label, sizeof label, "%-10s", what);
        Put(out_, "  " + std::string(label) + ' ' + TerminalText(text) + '\n');
    }

    std::FILE* out_;
};

// The exit status after a stop signal: the shell's 128 + the signal.
constexpr int kSignalStatusBase = 128;

}  // namespace

std::optional<TOverwriteAnswer> OverwriteAnswerOf(std::string answer) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF. Spaces are not trimmed, so "YES" is known but "y " is not.
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (answer == "y" || answer == "yes") return TOverwriteAnswer::kYes;
    if (answer == "n" || answer == "no") return TOverwriteAnswer::kNo;
    if (answer == "a" || answer == "all") return TOverwriteAnswer::kYesToAll;
    if (answer == "none") return TOverwriteAnswer::kNoToAll;
    return std::nullopt;
}

int RunConsoleMode(const TConsoleOptions& options, const std::string& archive, TConsole& console) {
    // The order of these objects matters: the run is built on the unzipper and the prompts, and
    // the signals on the run, so each is destroyed before what it was built on.
    TKzUnZipper unzipper;
    unzipper.ExtractOptions = eoCreateDirs | eoRestorePath;
    unzipper.PasswordRetries = kConsolePasswordRetries;
    TTerminalPrompts prompts(console);
    TUnzipRun run(unzipper, prompts);
    const TStopSignals signals(run.Running);
    TEntryLines lines(console.out);
    // Only notes the name; the confirm answer is left as it came.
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
                // Listing needs no run: opening the archive is enough, and a failure to open it
                // ends in the handler below.
                unzipper.SetFileName(archive);
                return ListEntries(unzipper, console.out);
            case TConsoleAction::kTest: {
                const TRunTally tally = run.Run(archive, "", false, TKzProcessType::kTest);
                Put(console.out,
                    std::to_string(tally.unzipped) + " of " + std::to_string(tally.entries) + " entries tested good\n");
                return tally.missed == 0 ? 0 : 1;
            }
            case TConsoleAction::kExtract: {
                const TRunTally tally = run.Run(archive, options.folder, options.overwrite);
                Put(console.out, FinalCountMessage(tally) + '\n');
                return tally.missed == 0 ? 0 : 1;
            }
            case TConsoleAction::kHelp:
                return 0;
        }
    } catch (const Exception& error) {
        // Tested first, so that an exception after a stop signal is reported as the stop and not
        // as an error. Run returned no tally in this case, hence run.Tally(). SIGINT, signal 2,
        // gives status 130.
        if (signals.Caught() != 0) {
            Put(console.out, FinalCountMessage(run.Tally()) + '\n');
            // Keeps the count ahead of the message on err when both streams share a terminal.
            std::fflush(console.out);
            Put(console.err, "wrenlet: stopped by signal " + std::to_string(signals.Caught()) + '\n');
            return kSignalStatusBase + signals.Caught();
        }
        Put(console.err, "wrenlet: " + TerminalText(AsSentence(FailureText(error))) + '\n');
        return 1;
    }
    return 0;
}

int RunConsoleProgram(const std::vector<std::string>& args, bool interactive) {
    std::string error;
    const auto options = ParseConsoleOptions(args, error);
    if (!options) {
        Put(stderr, "wrenlet: " + error + '\n' + kConsoleUsage);
        return 2;
    }
    // Answered before the archive is opened, so help does not depend on the running file being
    // readable as one.
    if (options->action == TConsoleAction::kHelp) {
        Put(stdout, kConsoleUsage);
        return 0;
    }
    TConsole console{stdin, stdout, stderr, interactive};
    return RunConsoleMode(*options, RunningProgramPath(), console);
}

}  // namespace kelvane
