#include "repairui/file_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <vector>

namespace kelvane {

namespace {

enum TColumn { kSourceColumn = 0, kTargetColumn = 1, kStatusColumn = 2 };

// The local files of a drop; a drop holding none is refused.
QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) files << url.toLocalFile();
    }
    return files;
}

// Takes a drag, or its drop, when it carries files; refuses it otherwise.
bool TakeDrag(QDropEvent* event, bool carriesFiles) {
    if (!carriesFiles) {
        event->ignore();
        return false;
    }
    event->acceptProposedAction();
    return true;
}

}  // namespace

TFileList::TFileList(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHeaderLabels({"Source File Name", "Target File Name", "Repare Status"});
    setColumnWidth(kSourceColumn, 132);
    setColumnWidth(kTargetColumn, 132);
    setColumnWidth(kStatusColumn, 80);
    // Paths are wider than their columns; the file's own name at the end
    // is the part that tells the rows apart.
    setTextElideMode(Qt::ElideMiddle);
    // The rows are files to repair, not items to rearrange: a drop on the
    // list adds files, it never moves a row.
    setDragDropMode(QAbstractItemView::DropOnly);
    AcceptFiles(true);
}

void TFileList::AcceptFiles(bool accept) {
    setAcceptDrops(accept);
    viewport()->setAcceptDrops(accept);
}

bool TFileList::AddFile(const QString& path) {
    for (int row = 0; row < topLevelItemCount(); ++row) {
        if (topLevelItem(row)->text(kSourceColumn).compare(path, Qt::CaseInsensitive) == 0) return false;
    }
    addTopLevelItem(new QTreeWidgetItem(QStringList{path, QString(), kStatusNotRepaired}));
    return true;
}

void TFileList::RemoveSelected() {
    // The rows are chosen before any goes: deleting the current row moves
    // the selection to a neighbour, which must not be deleted in turn.
    std::vector<int> selected;
    for (int row = topLevelItemCount() - 1; row >= 0; --row) {
        if (topLevelItem(row)->isSelected()) selected.push_back(row);
    }
    for (const int row : selected) delete takeTopLevelItem(row);
}

int TFileList::RowCount() const { return topLevelItemCount(); }

std::string TFileList::Source(int row) const { return topLevelItem(row)->text(kSourceColumn).toStdString(); }

void TFileList::SetTarget(int row, const std::string& target) {
    topLevelItem(row)->setText(kTargetColumn, QString::fromStdString(target));
}

void TFileList::SetStatus(int row, const std::string& status) {
    topLevelItem(row)->setText(kStatusColumn, QString::fromStdString(status));
}

void TFileList::dragEnterEvent(QDragEnterEvent* event) { TakeDrag(event, !LocalFiles(event->mimeData()).isEmpty()); }

void TFileList::dragMoveEvent(QDragMoveEvent* event) { TakeDrag(event, !LocalFiles(event->mimeData()).isEmpty()); }

void TFileList::dropEvent(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    if (TakeDrag(event, !files.isEmpty())) emit OnDropFiles(files);
}

void TFileList::keyPressEvent(QKeyEvent* event) {
    emit OnKeyDown(event->key(), event->modifiers());
    if (event->key() == Qt::Key_Delete) return;
    QTreeWidget::keyPressEvent(event);
}

}  // namespace kelvane
