/*
 * Lays out the About page at computed positions, using the sizes of labels already placed, and
 * connects its two links. A click passes the link's displayed text to the shell, so changing the
 * caption changes the target too; the mail link gains a mailto: prefix. The icon's label stays
 * empty until ShowIcon fills it.
 */
#include "repairui/about_page.h"

#include <QIcon>
#include <QLabel>
#include <algorithm>

#include "dialogs/dialogs.h"
#include "dialogs/link_label.h"
#include "repairui/page_layout.h"

namespace kelvane {

namespace {

constexpr int kLinkColumnGap = 12;

}  // namespace

// The controls must exist before the handlers are connected, since the label pointers are null
// until then.
TAboutPage::TAboutPage(TDialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs) {
    CreateControls();
    ConnectHandlers();
}

void TAboutPage::CreateControls() {
    SizeAsPage(this);
    imgIcon = new QLabel(this);
    imgIcon->setObjectName("imgIcon");
    imgIcon->setGeometry(3 * kMargin, 3 * kMargin, kAnimationSize, kAnimationSize);
    const int textX = imgIcon->x() + imgIcon->width() + 2 * kMargin;
    auto* name = new QLabel("Kelvane", this);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    name->setFont(nameFont);
    // The font is enlarged before placing, because the version line below goes by this label's
    // height.
    Place(name, textX, imgIcon->y());
    Place(new QLabel("Version: 1.5", this), textX, name->y() + name->height() + kGap);

    auto* homepageCaption = Place(new QLabel("Homepage:", this), 3 * kMargin, 110);
    auto* emailCaption =
        Place(new QLabel("Support E-Mail:", this), 3 * kMargin, homepageCaption->y() + homepageCaption->height() + 8);
    // Both links share one left edge, past the wider caption: with captions 60 and 90 pixels wide
    // they start 90 + 12 to the right of the captions' own edge.
    const int linkX = 3 * kMargin + std::max(homepageCaption->width(), emailCaption->width()) + kLinkColumnGap;
    labHomepage = Place(new TLinkLabel(kHomepage, this), linkX, homepageCaption->y());
    labHomepage->setObjectName("labHomepage");
    labEmail = Place(new TLinkLabel(kSupportEmail, this), linkX, emailCaption->y());
    labEmail->setObjectName("labEmail");
}

void TAboutPage::ConnectHandlers() {
    connect(labHomepage, &TLinkLabel::clicked, this, &TAboutPage::labHomepageClick);
    connect(labEmail, &TLinkLabel::clicked, this, &TAboutPage::labEmailClick);
}

void TAboutPage::ShowIcon(const QIcon& icon) { imgIcon->setPixmap(icon.pixmap(kAnimationSize, kAnimationSize)); }

void TAboutPage::labHomepageClick() { dialogs_.ShellOpen(labHomepage->text().toStdString(), {}); }

void TAboutPage::labEmailClick() { dialogs_.ShellOpen("mailto:" + labEmail->text().toStdString(), {}); }

}  // namespace kelvane
