#include "repairui/advanced_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/dialogs.h"
#include "engine/repair_host.h"
#include "repairui/page_layout.h"

namespace kelvane {

TAdvancedPage::TAdvancedPage(TDialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs) {
    CreateControls();
    ConnectHandlers();
}

void TAdvancedPage::CreateControls() {
    SizeAsPage(this);
    auto* label = new QLabel("Directory for &temporary files:", this);
    txtTempDir = new QLineEdit(this);
    txtTempDir->setObjectName("txtTempDir");
    btnMoreDir = new QPushButton("...", this);
    btnMoreDir->setObjectName("btnMoreDir");
    PlaceNameRow(label, txtTempDir, btnMoreDir, 2 * kMargin, 16);
}

void TAdvancedPage::ConnectHandlers() {
    connect(btnMoreDir, &QPushButton::clicked, this, &TAdvancedPage::btnMoreDirClick);
    connect(txtTempDir, &QLineEdit::textChanged, this, &TAdvancedPage::Changed);
}

void TAdvancedPage::Show(const TSetting& setting) { txtTempDir->setText(QString::fromStdString(setting.TempDir)); }

void TAdvancedPage::Read(TSetting& setting) const { setting.TempDir = txtTempDir->text().toStdString(); }

void TAdvancedPage::btnMoreDirClick() {
    if (const auto folder = dialogs_.ChooseFolder("Select directory for temporary files:")) {
        txtTempDir->setText(QString::fromStdString(*folder));
    }
}

}  // namespace kelvane
