/*
 * Builds the option boxes from one table and moves their state to and from a TSetting. Read and
 * the creation walk the table, while Show goes box by box because its order matters. Two rules run
 * on each toggle: the stub box drives the padding box, and the cross-reference box gates gap
 * recovery.
 */
#include "repairui/options_page.h"

#include <QCheckBox>
#include <algorithm>

#include "engine/repair_host.h"
#include "repairui/page_layout.h"

namespace kelvane {

// Member pointers tie each caption to its box and its option. A new option needs a row here, a
// larger bound in the header and a line in Show.
constexpr TOptionsPage::TOptionRow TOptionsPage::kOptionRows[] = {
    {"Use Tovik's exe stub when repairing self-extracting files", "chkSFX", &TOptionsPage::chkSFX,
     &TSetting::TovikStub},
    {"Add necessary paddings when repairing self-extracting files", "chkPadding", &TOptionsPage::chkPadding,
     &TSetting::AddPadding},
    {"Fix Incorrect CRC values", "chkCRC32", &TOptionsPage::chkCRC32, &TSetting::FixCRC},
    {"Check Cross Reference Information", "chkCrossRef", &TOptionsPage::chkCrossRef, &TSetting::CrossRef},
    {"Recover data from the gap between two files", "chkRepairGap", &TOptionsPage::chkRepairGap,
     &TSetting::RepairGap},
    {"Open or Run the fixed file when finished", "chkOpenFixed", &TOptionsPage::chkOpenFixed, &TSetting::OpenFixed},
    {"Determine ASCII or text file by extension", "chkText", &TOptionsPage::chkText, &TSetting::ChkText},
};

TOptionsPage::TOptionsPage(QWidget* parent) : QWidget(parent) {
    CreateControls();
    ConnectHandlers();
}

void TOptionsPage::CreateControls() {
    SizeAsPage(this);
    int y = 10;
    for (const auto& row : kOptionRows) {
        QCheckBox* box = Place(new QCheckBox(row.caption, this), 2 * kMargin, y);
        box->setObjectName(row.name);
        this->*row.control = box;
        // Rows are at least 26 apart: a box 17 high moves on by 26, one 24 high by 30.
        y += std::max(26, box->height() + 6);
    }
}

// Qt calls slots in the order they were connected. The rules come first, so whoever hears Changed
// from the stub box finds the padding box already adjusted.
void TOptionsPage::ConnectHandlers() {
    connect(chkSFX, &QCheckBox::toggled, this, &TOptionsPage::chkSFXClick);
    connect(chkCrossRef, &QCheckBox::toggled, this, &TOptionsPage::chkCrossRefClick);
    for (const auto& row : kOptionRows) connect(this->*row.control, &QCheckBox::toggled, this, &TOptionsPage::Changed);
}

// The rules are called outright because toggled is not sent when a box already has the value it is
// given. With stub and padding both stored as off, chkSFXClick ticks the padding box and the last
// line unticks it again.
void TOptionsPage::Show(const TSetting& setting) {
    chkText->setChecked(setting.ChkText);
    chkSFX->setChecked(setting.TovikStub);
    chkCRC32->setChecked(setting.FixCRC);
    chkCrossRef->setChecked(setting.CrossRef);
    chkRepairGap->setChecked(setting.RepairGap);
    chkCrossRefClick();
    chkOpenFixed->setChecked(setting.OpenFixed);
    chkSFXClick();
    chkPadding->setChecked(setting.AddPadding);
}

void TOptionsPage::Read(TSetting& setting) const {
    for (const auto& row : kOptionRows) setting.*row.option = (this->*row.control)->isChecked();
}

void TOptionsPage::SetOpenFixed(bool open) { chkOpenFixed->setChecked(open); }

bool TOptionsPage::OpenFixed() const { return chkOpenFixed->isChecked(); }

void TOptionsPage::chkSFXClick() {
    chkPadding->setChecked(!chkSFX->isChecked());
    chkPadding->setEnabled(!chkSFX->isChecked());
}

// Switching cross-reference on only enables the gap box; a mark lost when it was switched off does
// not come back.
void TOptionsPage::chkCrossRefClick() {
    chkRepairGap->setEnabled(chkCrossRef->isChecked());
    if (!chkCrossRef->isChecked()) chkRepairGap->setChecked(false);
}

}  // namespace kelvane
