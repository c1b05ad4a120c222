/*
 * Records each request before answering it, then takes the answer from the front of the matching
 * queue. Tests fill the queues beforehand and read the recorded lists afterwards.
 */
#include "support/scripted_dialogs.h"

namespace kelvane::test {

TMessageButton ScriptedDialogs::ShowMessage(const TMessage& message) {
    messages.push_back(message);
    // Runs before the queue is looked at, so the callback can still queue the answer to this very
    // message.
    if (onMessage) onMessage(message);
    if (answers.empty()) return message.escapeButton;
    const TMessageButton answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<TFileChoice> ScriptedDialogs::ChooseFile(const TFileRequest& request) {
    fileRequests.push_back(request);
    // A queued nullopt cancels as well, which lets a script cancel one request and answer the
    // next.
    if (fileChoices.empty()) return std::nullopt;
    auto choice = fileChoices.front();
    fileChoices.pop_front();
    return choice;
}

std::optional<std::string> ScriptedDialogs::ChooseFolder(const std::string& title) {
    folderTitles.push_back(title);
    if (folderChoices.empty()) return std::nullopt;
    auto choice = folderChoices.front();
    folderChoices.pop_front();
    return choice;
}

void ScriptedDialogs::ShellOpen(const std::string& target, std::function<void()> failed) {
    shellTargets.push_back(target);
    if (shellSucceeds || !failed) return;
    if (shellFailsLater) {
        pendingShellFailures.push_back(std::move(failed));
    } else {
        failed();
    }
}

void ScriptedDialogs::ReportPendingShellFailures() {
    // The list is emptied before the callbacks run: one that calls ShellOpen again may add a
    // failure without disturbing the loop, and that failure waits for the next call.
    auto pending = std::move(pendingShellFailures);
    pendingShellFailures.clear();
    for (auto& failed : pending) failed();
}

}  // namespace kelvane::test
