/*
 * Fills a fresh TMessage per call with caption, text and, for failures, the error icon, then hands
 * it to the caller's dialogs; nothing is kept between calls.
 */
#include "repairui/window_texts.h"

#include "dialogs/dialogs.h"

namespace kelvane {

void ShowInformation(TDialogs& dialogs, const std::string& text) {
    TMessage message;
    message.caption = kInformationCaption;
    message.text = text;
    // No icon is set here, so the information icon rests on TMessage's default.
    dialogs.ShowMessage(message);
}

void ShowError(TDialogs& dialogs, const std::string& text) {
    TMessage message;
    message.caption = kApplicationTitle;
    message.text = text;
    message.icon = TMessageIcon::kError;
    dialogs.ShowMessage(message);
}

void ShowOpenFailure(TDialogs& dialogs, const std::string& target) {
    TMessage message;
    message.caption = "Error";
    message.text = "Cannot open or run the file '" + target + "'.";
    message.icon = TMessageIcon::kError;
    dialogs.ShowMessage(message);
}

}  // namespace kelvane
