/*
 * Computes control positions from the header's constants. A page is sized first, because the
 * button column and the box rows measure from its width; rows then stack by passing each returned
 * y on to the next call.
 */
#include "repairui/page_layout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <algorithm>

namespace kelvane {

void SizeAsPage(QWidget* page) { page->resize(kPagesRect.width() - 4, kPagesRect.height() - 30); }

int PageTop() {
    // A throwaway tab bar tells how tall the tabs are in the current style and font.
    QTabBar probe;
    probe.addTab("&Repair");
    return kPagesRect.top() + probe.sizeHint().height() + 2;
}

void PlaceColumn(QWidget* page, const std::vector<QPushButton*>& buttons, int animationTop) {
    const int x = page->width() - kMargin - kColumnWidth;
    // The animation's top is in window coordinates but buttons are placed relative to the page, so
    // PageTop() is taken off: an animation at 188 gives 188 + 48 + 4 = 240 in the window.
    int y = animationTop + kAnimationSize + kGap - PageTop();
    for (QPushButton* button : buttons) {
        const int height = std::max(25, button->sizeHint().height());
        button->setGeometry(x, y, kColumnWidth, height);
        y += height + kGap;
    }
}

int PlaceNameRow(QLabel* caption, QLineEdit* box, QPushButton* browse, int margin, int y) {
    Place(caption, margin, y);
    caption->setBuddy(box);
    return PlaceBoxRow(box, browse, margin, y + caption->height() + 2);
}

int PlaceBoxRow(QLineEdit* box, QPushButton* browse, int margin, int y) {
    const int width = box->parentWidget()->width();
    const int height = std::max(21, box->sizeHint().height());
    const int browseX = width - margin - kBrowseWidth;
    // On a page 467 wide with a margin of 8, the browse button starts at 429 and the box is 417
    // wide.
    box->setGeometry(margin, y, browseX - kGap - margin, height);
    browse->setGeometry(browseX, y, kBrowseWidth, height);
    return y + height;
}

}  // namespace kelvane
