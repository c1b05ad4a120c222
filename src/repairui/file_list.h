// The batch list: one row per damaged file, with the output name and the
// outcome of the last run that reached it. Files come from the Add Files
// dialog or are dropped from a file manager; a path already listed, in any
// letter case, is not listed twice.
#pragma once

#include <QStringList>
#include <QTreeWidget>
#include <memory>
#include <optional>

#include "repairui/batch_run.h"

namespace kelvane {

class TFileList : public QTreeWidget, public TBatchRows {
    Q_OBJECT
public:
    explicit TFileList(QWidget* parent = nullptr);

    // Appends a row "Not Repaired" for `path` unless a row's source equals
    // it ignoring letter case. True when the row was added.
    bool AddFile(const QString& path);
    // Deletes every selected row, from the last row up.
    void RemoveSelected();
    // Starts or stops taking dropped files.
    void AcceptFiles(bool accept);

    int RowCount() const override;
    std::string Source(int row) const override;
    void SetTarget(int row, const std::string& target) override;
    void SetStatus(int row, const std::string& status) override;
    void SetResult(int row, std::shared_ptr<const TRepairResult> result) override;
    // What the last run did to the row's file; null before any run reached it.
    std::shared_ptr<const TRepairResult> Result(int row) const;

signals:
    // The local files of a drop, in the order the file manager gives them.
    void OnDropFiles(const QStringList& files);
    // Every key pressed in the list; the Delete key does nothing else.
    void OnKeyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<int> laidOutWidth_;
};

}  // namespace kelvane
