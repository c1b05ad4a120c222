/*
 * Builds the page's rows from top to bottom and carries their values to and from a TSetting: Show
 * fills the controls, Read collects them. The rescue option has no flag of its own; an empty
 * folder means it is off. Changes to the values are passed on as Changed, including those Show
 * itself causes.
 */
#include "repairui/advanced_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <utility>

#include "dialogs/dialogs.h"
#include "engine/repair_host.h"
#include "repairui/anchors.h"
#include "repairui/page_layout.h"
#include "repairui/setting.h"

namespace kelvane {

namespace {

constexpr int kRowGap = 14;

}  // namespace

// The page keeps a reference to `dialogs`, which must therefore outlive it.
TAdvancedPage::TAdvancedPage(TDialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs) {
    CreateControls();
    ConnectHandlers();
}

void TAdvancedPage::CreateControls() {
    SizeAsPage(this);
    auto* tempCaption = new QLabel("Directory for &temporary files:", this);
    txtTempDir = new QLineEdit(this);
    btnMoreDir = new QPushButton("...", this);
    // y runs down the page: each row helper returns the position from which the next row is
    // reckoned, and kRowGap is added to it.
    int y = PlaceNameRow(tempCaption, txtTempDir, btnMoreDir, 2 * kMargin, 16) + kRowGap;

    // The check box stands where a caption would, above its folder's box.
    chkRescue = Place(new QCheckBox("Rescue damaged files into &folder", this), 2 * kMargin, y);
    txtRescueDir = new QLineEdit(this);
    btnRescueDir = new QPushButton("...", this);
    y = PlaceBoxRow(txtRescueDir, btnRescueDir, 2 * kMargin, y + chkRescue->height() + 2) + kRowGap;

    auto* threadsCaption = Place(new QLabel("T&hreads", this), 2 * kMargin, y);
    spnThreads = new QSpinBox(this);
    spnThreads->setRange(0, kMaxThreads);
    // QSpinBox shows this text in place of its minimum, so "Automatic" is what the user sees for a
    // Threads value of 0.
    spnThreads->setSpecialValueText("Automatic");
    // The buddy link lets Alt+H on the caption move the focus to the spin box.
    threadsCaption->setBuddy(spnThreads);
    spnThreads->adjustSize();
    // Centres the spin box on its caption, which needs its final height, hence adjustSize first.
    // With a caption 16 high and a box 24 high the offset is (16 - 24) / 2 = -4, so the box starts
    // 4 pixels above the caption.
    spnThreads->move(threadsCaption->x() + threadsCaption->width() + 2 * kGap,
                     y + (threadsCaption->height() - spnThreads->height()) / 2);

    const std::pair<QWidget*, const char*> names[] = {
        {txtTempDir, "txtTempDir"}, {btnMoreDir, "btnMoreDir"},     {chkRescue, "chkRescue"},
        {txtRescueDir, "txtRescueDir"}, {btnRescueDir, "btnRescueDir"}, {spnThreads, "spnThreads"},
    };
    for (const auto& [control, name] : names) control->setObjectName(name);
    // The folder boxes take the room a wider page gives.
    new TAnchors(this, {{txtTempDir, kAnchorAcross},
                        {btnMoreDir, kAnchorTopRight},
                        {txtRescueDir, kAnchorAcross},
                        {btnRescueDir, kAnchorTopRight}});
}

void TAdvancedPage::ConnectHandlers() {
    connect(btnMoreDir, &QPushButton::clicked, this, &TAdvancedPage::btnMoreDirClick);
    connect(chkRescue, &QCheckBox::toggled, this, &TAdvancedPage::chkRescueClick);
    connect(btnRescueDir, &QPushButton::clicked, this, &TAdvancedPage::btnRescueDirClick);
    connect(txtTempDir, &QLineEdit::textChanged, this, &TAdvancedPage::Changed);
    // Qt calls slots in the order they were connected, so chkRescueClick has already enabled or
    // disabled the folder's controls when Changed goes out.
    connect(chkRescue, &QCheckBox::toggled, this, &TAdvancedPage::Changed);
    connect(txtRescueDir, &QLineEdit::textChanged, this, &TAdvancedPage::Changed);
    connect(spnThreads, &QSpinBox::valueChanged, this, &TAdvancedPage::Changed);
}

void TAdvancedPage::Show(const TSetting& setting) {
    txtTempDir->setText(QString::fromStdString(setting.TempDir));
    txtRescueDir->setText(QString::fromStdString(setting.RescueFolder));
    chkRescue->setChecked(!setting.RescueFolder.empty());
    // Called directly because setChecked emits toggled only when the state changes: a box that was
    // unchecked and stays so would otherwise leave the folder's controls enabled.
    chkRescueClick();
    spnThreads->setValue(setting.Threads);
}

void TAdvancedPage::Read(TSetting& setting) const {
    setting.TempDir = txtTempDir->text().toStdString();
    // Text left in the disabled box is not stored. A checked box with an empty folder also gives
    // an empty string, so the next Show unchecks it.
    setting.RescueFolder = chkRescue->isChecked() ? txtRescueDir->text().toStdString() : std::string();
    setting.Threads = spnThreads->value();
}

void TAdvancedPage::btnMoreDirClick() {
    // When no folder is returned the box keeps its text; a new one reaches Changed through
    // textChanged.
    if (const auto folder = dialogs_.ChooseFolder("Select directory for temporary files:")) {
        txtTempDir->setText(QString::fromStdString(*folder));
    }
}

// The folder counts only while the box is checked.
void TAdvancedPage::chkRescueClick() {
    txtRescueDir->setEnabled(chkRescue->isChecked());
    btnRescueDir->setEnabled(chkRescue->isChecked());
}

void TAdvancedPage::btnRescueDirClick() {
    if (const auto folder = dialogs_.ChooseFolder("Select directory for rescued files:")) {
        txtRescueDir->setText(QString::fromStdString(*folder));
    }
}

}  // namespace kelvane
