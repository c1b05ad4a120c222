// The password dialog: a password box, the mask box, OK and Cancel.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvane {

// Whether the next password dialog starts masked: the state its mask box had
// when the last one closed, for as long as the program runs. Never stored.
extern bool PasswordMasked;

class TPwdForm : public QDialog {
    Q_OBJECT
public:
    // Starts unmasked and with an empty password; centred on `owner`.
    explicit TPwdForm(QWidget* owner);

    bool Masked() const;
    void SetMasked(bool masked);
    std::string Password() const;

    // Shows the text as "*" while the mask box is checked, as typed while not.
    void chkMaskClick();

private:
    QLabel* Label1 = nullptr;
    QLineEdit* txtPwd = nullptr;
    QCheckBox* chkMask = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

}  // namespace kelvane
