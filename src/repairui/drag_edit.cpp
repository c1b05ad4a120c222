/*
 * Lets an edit box take a dropped file by running the same test on enter, move and drop, then
 * reporting the path by signal.
 */
#include "repairui/drag_edit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace kelvane {

namespace {

// The first URL of the drop when it names a local file; empty otherwise.
QString FirstFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) return {};
    const QUrl first = data->urls().first();
    return first.isLocalFile() ? first.toLocalFile() : QString();
}

}  // namespace

void TDragEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (FirstFile(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void TDragEdit::dragMoveEvent(QDragMoveEvent* event) {
    // The base class would judge the drag by its text, so the file test is repeated here.
    if (FirstFile(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void TDragEdit::dropEvent(QDropEvent* event) {
    const QString file = FirstFile(event->mimeData());
    if (file.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The box's own text is not changed here; whoever receives the signal decides what to do with
    // the path.
    emit OnDropFile(file);
}

}  // namespace kelvane
