#include "repairui/file_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QUrl>
#include <algorithm>
#include <vector>

namespace kelvane {

namespace {

enum TColumn { kSourceColumn = 0, kTargetColumn = 1, kStatusColumn = 2 };
constexpr int kPathWidth = 132;
constexpr int kStatusWidth = 80;

// A row's result, kept with the row so that it goes when the row does.
constexpr int kResultRole = Qt::UserRole;
using TResultHandle = std::shared_ptr<const TRepairResult>;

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
    setColumnWidth(kSourceColumn, kPathWidth);
    setColumnWidth(kTargetColumn, kPathWidth);
    setColumnWidth(kStatusColumn, kStatusWidth);
    // Paths are wider than their columns; the file's own name at the end
    // is the part that tells the rows apart. The full path is its tooltip.
    setTextElideMode(Qt::ElideLeft);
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
    auto* item = new QTreeWidgetItem(QStringList{path, QString(), kStatusNotRepaired});
    item->setToolTip(kSourceColumn, path);
    addTopLevelItem(item);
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

void TFileList::SetResult(int row, std::shared_ptr<const TRepairResult> result) {
    // A failure's reason, where the status says only that it failed.
    topLevelItem(row)->setToolTip(kStatusColumn, QString::fromStdString(result->error));
    topLevelItem(row)->setData(kSourceColumn, kResultRole, QVariant::fromValue(TResultHandle(std::move(result))));
}

std::shared_ptr<const TRepairResult> TFileList::Result(int row) const {
    return topLevelItem(row)->data(kSourceColumn, kResultRole).value<TResultHandle>();
}

int TFileList::RowCount() const { return topLevelItemCount(); }

std::string TFileList::Source(int row) const { return topLevelItem(row)->text(kSourceColumn).toStdString(); }

void TFileList::SetTarget(int row, const std::string& target) {
    topLevelItem(row)->setText(kTargetColumn, QString::fromStdString(target));
    topLevelItem(row)->setToolTip(kTargetColumn, QString::fromStdString(target));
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

void TFileList::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    // Room the list gains beyond the width it was laid out with goes to the two paths.
    if (!laidOutWidth_) laidOutWidth_ = event->size().width();
    const int pathWidth = kPathWidth + std::max(0, (event->size().width() - *laidOutWidth_) / 2);
    setColumnWidth(kSourceColumn, pathWidth);
    setColumnWidth(kTargetColumn, pathWidth);
}

}  // namespace kelvane
