// The results of one repair, entry by entry: the totals line, a table of
// the entries with what happened to each, a filter that keeps only the
// entries with problems, and Save Report, which writes the JSON report
// tovik-cli writes for the same repair.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QStyle>
#include <memory>

#include "repairui/repair_result.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace kelvane {

class TDialogs;

// One row per entry, in output order.
class TResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { kNameColumn, kCompressedColumn, kUncompressedColumn, kOutcomeColumn, kDetailsColumn, kColumnCount };

    using QAbstractTableModel::QAbstractTableModel;
    void SetResult(std::shared_ptr<const TRepairResult> result);
    const TEntryReport& EntryAt(int row) const { return result_->entries[static_cast<size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // The style makes an icon afresh each time it is asked, and the table
    // asks for one per row it measures or draws.
    const QIcon& StandardIcon(QStyle::StandardPixmap kind) const;

    std::shared_ptr<const TRepairResult> result_ = std::make_shared<TRepairResult>();
    mutable QHash<QStyle::StandardPixmap, QIcon> icons_;
};

class TResultsView : public QDialog {
    Q_OBJECT
public:
    TResultsView(TDialogs& dialogs, QWidget* parent);

    void ShowResult(std::shared_ptr<const TRepairResult> result);
    // Rows the table shows now, after the filter.
    int ShownRows() const;

    void chkOnlyProblemsClick();
    void btnSaveReportClick();

private:
    TDialogs& dialogs_;
    std::shared_ptr<const TRepairResult> result_;
    TResultsModel* model_;
    QSortFilterProxyModel* filter_;
    QLabel* labFiles = nullptr;
    QLabel* labTotals = nullptr;
    QCheckBox* chkOnlyProblems = nullptr;
    QTableView* tblEntries = nullptr;
    QPushButton* btnSaveReport = nullptr;
    QPushButton* btnClose = nullptr;
};

}  // namespace kelvane
