// The self-extractor's About box: icon, product, version, rights, and the
// homepage and support addresses as links.
#pragma once

#include <QDialog>

namespace kelvane {

class TDialogs;
class TLinkLabel;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // The links open through `dialogs`; centred on `owner`.
    TAboutBox(TDialogs& dialogs, QWidget* owner);

    void labHomepageClick();
    void labEmailClick();

private:
    TDialogs& dialogs_;
    TLinkLabel* labHomepage = nullptr;
    TLinkLabel* labEmail = nullptr;
};

}  // namespace kelvane
