// Dialogs that answer from a script: each message box, file or folder
// request and shell action is recorded, and answered with the next queued
// answer. A message with no answer queued gets its escape button, a file or
// folder request is cancelled, and a shell action succeeds.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"

namespace kelvane::test {

class ScriptedDialogs : public TDialogs {
public:
    TMessageButton ShowMessage(const TMessage& message) override;
    std::optional<TFileChoice> ChooseFile(const TFileRequest& request) override;
    std::optional<std::string> ChooseFolder(const std::string& title) override;
    void ShellOpen(const std::string& target, std::function<void()> failed) override;

    std::deque<TMessageButton> answers;
    std::deque<std::optional<TFileChoice>> fileChoices;
    std::deque<std::optional<std::string>> folderChoices;
    bool shellSucceeds = true;
    // With shellSucceeds false: the failure waits until
    // ReportPendingShellFailures, as an opener's exit status comes after the
    // command that started it has ended.
    bool shellFailsLater = false;
    std::vector<std::function<void()>> pendingShellFailures;
    void ReportPendingShellFailures();
    // Runs while a message box would be open, before it is answered.
    std::function<void(const TMessage&)> onMessage;

    std::vector<TMessage> messages;
    std::vector<TFileRequest> fileRequests;
    std::vector<std::string> folderTitles;
    std::vector<std::string> shellTargets;
};

}  // namespace kelvane::test
