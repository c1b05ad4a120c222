// One file of a batch repaired on a thread of its own: what its pass tells
// (log lines, entry reports, the directory note, errors, progress) is held in order
// until the file's turn comes in the command line's order, then handed on,
// and from then on passed straight through as it comes. The printed log,
// the --log copy and the report are then the same as with one file at a
// time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "engine/repair_host.h"

namespace kelvane {
class Exception;
}

namespace kelvane::cli {

// What an error that ended a pass is shown as: its message, and its cause
// in brackets.
std::string ErrorText(const Exception& e);

// Where a file's pass speaks once its turn has come.
struct TFileSinks {
    TRepairLog* log = nullptr;
    TRepairReport* report = nullptr;
    std::function<void(const std::string& errorText)> error;
    TProgressProc progress;
};

class TRecordedRepair {
public:
    // `outputLock` is held while anything is handed on, by every file of
    // the batch alike: one file at a time speaks to the sinks.
    explicit TRecordedRepair(std::mutex& outputLock) : outputLock_(outputLock), log_(*this), report_(*this) {}
    TRecordedRepair(const TRecordedRepair&) = delete;
    TRecordedRepair& operator=(const TRecordedRepair&) = delete;

    // What the file's host is given.
    TRepairLog& Log() { return log_; }
    TRepairReport& Report() { return report_; }
    void Error(const std::string& text) { Record(TErrorText{text}); }
    void Progress(uint8_t value, uint8_t kind) { Record(TProgressNote{value, kind}); }

    // The file's turn: hands on what was held, and everything after at once.
    void GoLive(TFileSinks sinks);

private:
    struct TLogLine {
        std::string line;
    };
    struct TDirectoryNote {
        uint64_t centralRecords;
        bool endRecordFound;
    };
    struct TErrorText {
        std::string text;
    };
    struct TProgressNote {
        uint8_t value;
        uint8_t kind;
    };
    using TEvent = std::variant<TLogLine, TEntryReport, TDirectoryNote, TErrorText, TProgressNote>;

    class TLogSide : public TRepairLog {
    public:
        explicit TLogSide(TRecordedRepair& owner) : owner_(owner) {}
        void Append(const std::string& line) override { owner_.Record(TLogLine{line}); }

    private:
        TRecordedRepair& owner_;
    };
    class TReportSide : public TRepairReport {
    public:
        explicit TReportSide(TRecordedRepair& owner) : owner_(owner) {}
        void Entry(const TEntryReport& entry) override { owner_.Record(entry); }
        void Directory(uint64_t centralRecords, bool endRecordFound) override {
            owner_.Record(TDirectoryNote{centralRecords, endRecordFound});
        }

    private:
        TRecordedRepair& owner_;
    };

    void Record(TEvent event);
    void Deliver(const TEvent& event) const;  // under the output lock

    std::mutex& outputLock_;
    TLogSide log_;
    TReportSide report_;
    bool live_ = false;         // under the output lock
    TFileSinks sinks_;          // likewise
    std::vector<TEvent> held_;  // likewise
};

}  // namespace kelvane::cli
