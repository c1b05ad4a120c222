/*
 * Decides whether a file may be written: a missing file passes, then earlier answers for all files
 * apply, and only then is the user asked. The caller has to pass the same answers object for every
 * file of a run, or the answers for all are forgotten.
 */
#include "repairui/overwrite_prompt.h"

#include <sys/stat.h>

namespace kelvane {

bool ConfirmOverwrite(TDialogs& dialogs, const std::string& fileName, TOverwriteAnswers& answers) {
    answers.cancel = false;
    struct stat st {};
    // Whatever makes stat fail counts as no file there, so no question is asked.
    if (stat(fileName.c_str(), &st) != 0) return true;
    if (answers.noToAll) return false;
    if (answers.yesToAll) return true;
    const auto slash = fileName.find_last_of('/');
    const std::string lastPart = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    TMessage question;
    question.caption = "Confirm";
    question.text = "File '" + lastPart + "' is existing, overwrite it?";
    question.icon = TMessageIcon::kQuestion;
    question.buttons = {TMessageButton::kYes, TMessageButton::kNo, TMessageButton::kCancel, TMessageButton::kNoToAll,
                        TMessageButton::kYesToAll};
    question.defaultButton = TMessageButton::kYes;
    question.escapeButton = TMessageButton::kCancel;
    switch (dialogs.ShowMessage(question)) {
    case TMessageButton::kNo:
        return false;
    case TMessageButton::kNoToAll:
        answers.noToAll = true;
        return false;
    case TMessageButton::kYesToAll:
        answers.yesToAll = true;
        return true;
    case TMessageButton::kCancel:
        // Cancel returns true like Yes, so the caller must look at answers.cancel before acting on
        // the result.
        answers.cancel = true;
        return true;
    case TMessageButton::kYes:
    case TMessageButton::kOk:
        break;
    }
    return true;
}

}  // namespace kelvane
