// Everything a window asks of the user or the desktop outside its own
// controls: message boxes, file and folder choosers, the shell's "open".
// Windows call these through one object, so the repair program and the
// self-extractor share the Qt implementation and tests give scripted answers
// instead of racing a modal window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

enum class TMessageIcon { kNone, kInformation, kWarning, kError, kQuestion };

// Each button has one fixed caption: "OK", "&Yes", "&No", "Cancel",
// "N&o to All", "Yes to &All".
enum class TMessageButton { kOk, kYes, kNo, kCancel, kNoToAll, kYesToAll };

struct TMessage {
    std::string caption;
    std::string text;  // "\r\n" breaks a line
    TMessageIcon icon = TMessageIcon::kInformation;
    std::vector<TMessageButton> buttons{TMessageButton::kOk};  // in the order shown
    TMessageButton defaultButton = TMessageButton::kOk;
    TMessageButton escapeButton = TMessageButton::kOk;  // also the answer when the box is closed
};

struct TFileRequest {
    enum class TKind { kOpen, kOpenMany, kSave };
    TKind kind = TKind::kOpen;
    // "Zip files (*.zip)|*.zip|All files (*.*)|*.*": description and pattern
    // in turns; indexes count its pairs from 1.
    std::string filter;
    int filterIndex = 1;
    std::string fileName;
    // kSave: the extension added to a name typed without one, for the file
    // type the user has chosen (asked again whenever it changes); empty for none.
    std::function<std::string(int filterIndex)> defaultExtension;
    bool promptOverwrite = false;  // kSave
};

struct TFileChoice {
    std::vector<std::string> files;  // one unless kOpenMany
    int filterIndex = 1;
};

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // The button the user answered with.
    virtual TMessageButton ShowMessage(const TMessage& message) = 0;
    // Nothing when the user cancelled.
    virtual std::optional<TFileChoice> ChooseFile(const TFileRequest& request) = 0;
    // Nothing when the user cancelled.
    virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
    // The shell's "open": a URL or document with the desktop's application,
    // an executable file started as a program. `failed` runs when it could
    // not be done: at once when nothing could be started, or later, from the
    // window's events, when the opener ends with a failing status. The
    // window is never held while the opener runs.
    virtual void ShellOpen(const std::string& target, std::function<void()> failed) = 0;
};

}  // namespace kelvane
