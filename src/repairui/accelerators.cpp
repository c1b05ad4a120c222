/*
 * Two event filters decide where an Alt+letter press goes. TAltKeyGuard swallows such key presses
 * on the boxes it is given, while TSharedAccelerators takes over shortcut events that Qt reports
 * as ambiguous. The latter tries the current page first and the tabs second; a filter that returns
 * true keeps the event from its receiver.
 */
#include "repairui/accelerators.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcutEvent>
#include <QTabBar>
#include <QTabWidget>

namespace kelvane {

namespace {

// isVisible() is also false for a control whose page is hidden.
bool Usable(const QWidget* control) { return control->isVisible() && control->isEnabled(); }

}  // namespace

void TAltKeyGuard::Guard(QWidget* box) { box->installEventFilter(this); }

bool TAltKeyGuard::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto modifiers = static_cast<QKeyEvent*>(event)->modifiers();
    // AltGr arrives as Ctrl+Alt on Windows, so presses with both modifiers pass through and can
    // still type characters such as @.
    return (modifiers & Qt::AltModifier) != 0 && (modifiers & Qt::ControlModifier) == 0;
}

// The controls are looked up once, here, so the pages must already be filled; a button or label
// added later is not watched.
TSharedAccelerators::TSharedAccelerators(QTabWidget* pages) : QObject(pages), pages_(pages) {
    pages->tabBar()->installEventFilter(this);
    for (int i = 0; i < pages->count(); ++i) {
        for (QAbstractButton* button : pages->widget(i)->findChildren<QAbstractButton*>()) button->installEventFilter(this);
        for (QLabel* label : pages->widget(i)->findChildren<QLabel*>()) label->installEventFilter(this);
    }
}

bool TSharedAccelerators::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::Shortcut) return false;
    const auto* shortcut = static_cast<QShortcutEvent*>(event);
    // One owner: Qt's own handling is right, and it knows which of its
    // shortcuts this is.
    if (!shortcut->isAmbiguous()) return false;
    // The tab is tried only when the current page has no usable owner. False from both leaves the
    // event to Qt.
    return ActOnCurrentPage(shortcut->key()) || SwitchToTab(shortcut->key());
}

bool TSharedAccelerators::ActOnCurrentPage(const QKeySequence& keys) {
    QWidget* page = pages_->currentWidget();
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        if (Usable(button) && button->shortcut() == keys) {
            button->click();
            return true;
        }
    }
    for (QLabel* label : page->findChildren<QLabel*>()) {
        QWidget* box = label->buddy();
        // A label has no shortcut property, so its letter is worked out from the caption:
        // "T&hreads" gives Alt+H.
        if (box != nullptr && Usable(box) && QKeySequence::mnemonic(label->text()) == keys) {
            box->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    return false;
}

bool TSharedAccelerators::SwitchToTab(const QKeySequence& keys) {
    for (int i = 0; i < pages_->count(); ++i) {
        if (pages_->isTabEnabled(i) && QKeySequence::mnemonic(pages_->tabText(i)) == keys) {
            pages_->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

}  // namespace kelvane
