/*
 * Shows one repair result in a dialog, as a filtered and tinted table with its totals. Data runs
 * from the shared result through TResultsModel and the problem filter to the table, so the table's
 * row numbers are the filter's, not the result's. ShowResult gives the dialog and the model the
 * same result, and has to run before a report can be saved. The checkbox changes only what the
 * table shows; a saved report is made from the whole result.
 */
#include "repairui/results_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "dialogs/dialogs.h"
#include "platform/exceptions.h"

namespace kelvane {

namespace {

constexpr const char* kReportFilter = "JSON files (*.json)|*.json|All files (*.*)|*.*";
// The number of rows looked at when a column is fitted to its contents.
constexpr int kRowsMeasured = 50;

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// How an entry's row is marked: a tint and an icon by how grave its grade is.
struct TMarking {
    // The tint colours every cell of the row, while the icon appears in the outcome column only.
    QColor tint;
    QStyle::StandardPixmap icon;
};

TMarking MarkingOf(const TEntryReport& entry) {
    switch (GradeOf(entry)) {
    case TEntryGrade::kIntact: return {QColor(0xe6, 0xf4, 0xe6), QStyle::SP_DialogApplyButton};
    case TEntryGrade::kCrcFixed: return {QColor(0xe3, 0xee, 0xfa), QStyle::SP_MessageBoxInformation};
    case TEntryGrade::kNotVerified: return {QColor(0xfb, 0xf3, 0xd9), QStyle::SP_MessageBoxQuestion};
    // These three grades share one marking; the outcome text tells them apart.
    case TEntryGrade::kDamaged:
    case TEntryGrade::kUnreadable:
    case TEntryGrade::kCutOff: return {QColor(0xfb, 0xe3, 0xe0), QStyle::SP_MessageBoxCritical};
    case TEntryGrade::kRebuilt: return {QColor(0xfc, 0xec, 0xd9), QStyle::SP_MessageBoxWarning};
    }
    // Reached only for a value outside the listed grades: an invalid colour and a zero icon value.
    return {};
}

// Keeps every row, or the problems only.
class TProblemFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetProblemsOnly(bool only) {
        only_ = only;
        // The proxy keeps its mapping of accepted rows, so without this call the table would go on
        // showing the old selection of rows.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        // `row` counts in the source model, which is what EntryAt expects. The cast holds because
        // the view's constructor sets a TResultsModel as the source.
        return !only_ || IsProblem(static_cast<const TResultsModel*>(sourceModel())->EntryAt(row));
    }

private:
    bool only_ = false;
};

}  // namespace

void TResultsModel::SetResult(std::shared_ptr<const TRepairResult> result) {
    // The swap must stand between the begin and end calls: they make the filter and the table drop
    // indexes into the old entries and read the row count again.
    beginResetModel();
    result_ = std::move(result);
    endResetModel();
}

int TResultsModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent gets 0; the same goes for the columns.
    return parent.isValid() ? 0 : static_cast<int>(result_->entries.size());
}

int TResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TResultsModel::data(const QModelIndex& index, int role) const {
    // The index must name an existing row, as EntryAt does no range check.
    const TEntryReport& entry = EntryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case kNameColumn: return ToQt(entry.name);
        // Sizes are handed over as numbers, not text, which leaves their formatting to the view
        // and its locale.
        case kCompressedColumn: return QVariant::fromValue<qulonglong>(entry.compressedSize);
        case kUncompressedColumn: return QVariant::fromValue<qulonglong>(entry.uncompressedSize);
        case kOutcomeColumn: return ToQt(OutcomeText(entry));
        case kDetailsColumn: return ToQt(DamageFindings(entry));
        }
        break;
    case Qt::ToolTipRole: return ToQt(DamageLine(entry));
    case Qt::BackgroundRole: return MarkingOf(entry).tint;
    case Qt::ForegroundRole: return QColor(Qt::black);  // readable on the tint in any theme
    case Qt::DecorationRole:
        if (index.column() == kOutcomeColumn) return StandardIcon(MarkingOf(entry).icon);
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == kCompressedColumn || index.column() == kUncompressedColumn) {
            return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        break;
    }
    // An empty QVariant tells the view to use its own default for that role.
    return {};
}

const QIcon& TResultsModel::StandardIcon(QStyle::StandardPixmap kind) const {
    auto icon = icons_.find(kind);
    // Asks the style once per kind and keeps the icon. The reference points into the hash and may
    // not outlast a later insertion, so callers copy it at once, as data() does into its QVariant.
    if (icon == icons_.end()) icon = icons_.insert(kind, QApplication::style()->standardIcon(kind));
    return *icon;
}

QVariant TResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order must follow TColumn, because the section number is the index; the array size
    // catches too many names but not a wrong order.
    static const char* const kHeaders[kColumnCount] = {"Name", "Compressed", "Uncompressed", "What happened",
                                                       "Details"};
    return kHeaders[section];
}

TResultsView::TResultsView(TDialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), model_(new TResultsModel(this)), filter_(new TProblemFilter(this)) {
    labFiles = new QLabel(this);
    // Lets the user select and copy the two paths.
    labFiles->setTextInteractionFlags(Qt::TextSelectableByMouse);
    labTotals = new QLabel(this);
    labTotals->setWordWrap(true);
    QFont bold = labTotals->font();
    bold.setBold(true);
    labTotals->setFont(bold);
    chkOnlyProblems = new QCheckBox("Only &problems", this);
    tblEntries = new QTableView(this);
    // The filter sits between model and table; the table never sees the model directly.
    filter_->setSourceModel(model_);
    tblEntries->setModel(filter_);
    tblEntries->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblEntries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblEntries->verticalHeader()->hide();
    tblEntries->setTextElideMode(Qt::ElideLeft);  // a long name's end tells it apart
    tblEntries->horizontalHeader()->setStretchLastSection(true);
    // Widths from the first rows: measuring every row of a large archive
    // would cost more than its repair.
    tblEntries->horizontalHeader()->setResizeContentsPrecision(kRowsMeasured);
    // Rows keep one height and are not measured one by one, whatever the number of entries.
    tblEntries->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    btnSaveReport = new QPushButton("Save &Report...", this);
    btnClose = new QPushButton("Close", this);
    const std::pair<QWidget*, const char*> names[] = {
        {labFiles, "labFiles"},   {labTotals, "labTotals"},         {chkOnlyProblems, "chkOnlyProblems"},
        {tblEntries, "tblEntries"}, {btnSaveReport, "btnSaveReport"}, {btnClose, "btnClose"},
    };
    for (const auto& [control, name] : names) control->setObjectName(name);

    connect(chkOnlyProblems, &QCheckBox::toggled, this, &TResultsView::chkOnlyProblemsClick);
    connect(btnSaveReport, &QPushButton::clicked, this, &TResultsView::btnSaveReportClick);
    // Closing only hides the dialog, since delete-on-close is not set here; ShowResult can bring
    // it back with another result.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkOnlyProblems);
    buttons->addStretch();
    buttons->addWidget(btnSaveReport);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(labFiles);
    layout->addWidget(labTotals);
    // The stretch of 1 gives the table the extra height when the dialog grows.
    layout->addWidget(tblEntries, 1);
    layout->addLayout(buttons);
    resize(640, 400);
    setWindowTitle("Repair Results");
}

void TResultsView::ShowResult(std::shared_ptr<const TRepairResult> result) {
    // The result must not be null: the lines below read it at once. Sharing ownership keeps the
    // entries alive for as long as the dialog shows them.
    result_ = std::move(result);
    labFiles->setText(ToQt(result_->source + "  ->  " + result_->target));
    // A failed repair shows "Not repaired." or, with a reason, "Not repaired: " and the error.
    labTotals->setText(result_->repaired ? ToQt(result_->totals.Line())
                                         : ToQt("Not repaired" + (result_->error.empty() ? "." : ": " + result_->error)));
    model_->SetResult(result_);
    // Must follow SetResult, so that the widths fit the new rows; the filter still applies, as the
    // checkbox keeps its state between results.
    tblEntries->resizeColumnsToContents();
    btnSaveReport->setEnabled(true);
    show();
    raise();
}

int TResultsView::ShownRows() const { return filter_->rowCount(); }

void TResultsView::chkOnlyProblemsClick() {
    // The header knows the filter only by its base class, as TProblemFilter is local to the .cpp;
    // the constructor creates no other kind.
    static_cast<TProblemFilter*>(filter_)->SetProblemsOnly(chkOnlyProblems->isChecked());
}

void TResultsView::btnSaveReportClick() {
    TFileRequest request;
    request.kind = TFileRequest::TKind::kSave;
    request.filter = kReportFilter;
    request.promptOverwrite = true;
    // Index 1 is the JSON filter and adds "json"; with "All files" the name gets no extension.
    request.defaultExtension = [](int index) { return index == 1 ? std::string("json") : std::string(); };
    const auto choice = dialogs_.ChooseFile(request);
    if (!choice || choice->files.empty()) return;
    try {
        // Only errors raised as Exception are turned into a message box here; the dialog stays
        // open, so the user can save again elsewhere.
        SaveReport(*result_, choice->files.front());
    } catch (const Exception& e) {
        TMessage message;
        message.caption = "Error";
        message.text = e.Message() + ".";
        message.icon = TMessageIcon::kError;
        dialogs_.ShowMessage(message);
    }
}

}  // namespace kelvane
