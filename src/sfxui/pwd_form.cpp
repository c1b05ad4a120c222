/*
 * Builds the password dialog and ties the mask box to the way the text is shown. Toggling the box,
 * by hand or through SetMasked, runs chkMaskClick, which sets the echo mode from the box's state.
 * A caller sets the mask, runs the dialog and then reads Masked and Password from the closed but
 * still existing object.
 */
#include "sfxui/pwd_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "sfxui/control_names.h"

namespace kelvane {

bool PasswordMasked = true;

TPwdForm::TPwdForm(QWidget* owner) : QDialog(owner) {
    Label1 = new QLabel("&Password:", this);
    txtPwd = new QLineEdit(this);
    chkMask = new QCheckBox("&Mask password", this);
    btnOK = new QPushButton("&OK", this);
    btnCancel = new QPushButton("&Cancel", this);
    Label1->setBuddy(txtPwd);
    // Masked characters show as "*", whatever the style's own choice.
    txtPwd->setStyleSheet("lineedit-password-character: 42");
    btnOK->setDefault(true);
    NameControls({{Label1, "Label1"}, {txtPwd, "txtPwd"}, {chkMask, "chkMask"}, {btnOK, "btnOK"},
                  {btnCancel, "btnCancel"}});

    connect(chkMask, &QCheckBox::toggled, this, &TPwdForm::chkMaskClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // Esc rejects a dialog by itself.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(txtPwd, 1, 0);
    grid->addWidget(chkMask, 2, 0);
    // The grid has three rows on the left and two buttons on the right: OK spans rows 0 and 1 at
    // the top, Cancel rows 1 and 2 at the bottom.
    grid->addWidget(btnOK, 0, 1, 2, 1, Qt::AlignTop);
    grid->addWidget(btnCancel, 1, 1, 2, 1, Qt::AlignBottom);
    grid->setColumnMinimumWidth(0, 185);
    setTabOrder(txtPwd, chkMask);
    setTabOrder(chkMask, btnOK);
    setTabOrder(btnOK, btnCancel);
    // The size hint comes from the finished layout, so this has to follow the last addWidget.
    setFixedSize(sizeHint());

    setWindowTitle("Please enter the password");
    // The new box is unchecked and has sent no toggled signal yet, so the echo mode is matched to
    // it here.
    chkMaskClick();
}

bool TPwdForm::Masked() const { return chkMask->isChecked(); }

void TPwdForm::SetMasked(bool masked) { chkMask->setChecked(masked); }

std::string TPwdForm::Password() const { return txtPwd->text().toStdString(); }

void TPwdForm::chkMaskClick() {
    txtPwd->setEchoMode(chkMask->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

}  // namespace kelvane
