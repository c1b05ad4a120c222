// Alt+letter in the main window: it acts on the control whose caption
// shows the letter, and never types the letter into a box.
#pragma once

#include <QObject>

class QKeySequence;
class QTabWidget;
class QWidget;

namespace kelvane {

// Keeps Alt+letter out of a name box: a key whose accelerator belongs to a
// disabled control would otherwise be typed into the box that has the focus.
class TAltKeyGuard : public QObject {
public:
    explicit TAltKeyGuard(QObject* parent) : QObject(parent) {}
    void Guard(QWidget* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A letter shared by a tab and a control of a page reaches both, each
// where it is meant: on the page that shows the control, the control (a
// button is clicked, a caption moves the focus to its box); anywhere else,
// the tab. Left to Qt, the tab would take every press, and with it the page
// that shows the control.
class TSharedAccelerators : public QObject {
public:
    // Watches the tabs of `pages` and the buttons and captions on them.
    explicit TSharedAccelerators(QTabWidget* pages);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each acts on the owner of `keys` it looks after; false when it has none.
    bool ActOnCurrentPage(const QKeySequence& keys);
    bool SwitchToTab(const QKeySequence& keys);

    QTabWidget* pages_;
};

}  // namespace kelvane
