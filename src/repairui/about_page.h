// The About page: the program's icon, name and version, and the links to
// its homepage and its support address.
#pragma once

#include <QWidget>

class QIcon;
class QLabel;

namespace kelvane {

class TDialogs;
class TLinkLabel;

class TAboutPage : public QWidget {
    Q_OBJECT
public:
    explicit TAboutPage(TDialogs& dialogs, QWidget* parent = nullptr);

    // The start-up sequence shows the application's icon once it is set.
    void ShowIcon(const QIcon& icon);

    void labHomepageClick();
    void labEmailClick();

private:
    void CreateControls();
    void ConnectHandlers();

    TDialogs& dialogs_;
    QLabel* imgIcon = nullptr;
    TLinkLabel* labHomepage = nullptr;
    TLinkLabel* labEmail = nullptr;
};

}  // namespace kelvane
