// Where the main window's controls stand: the frame's fixed places, and the
// helpers every page uses to lay out its captions, boxes and buttons in the
// room the page control gives it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kelvane {

// The window's frame and the controls that stand on the window itself.
inline constexpr QSize kClientSize{482, 349};
inline constexpr QRect kBannerRect{0, 0, 482, 60};
inline constexpr QRect kPagesRect{6, 60, 471, 283};
inline constexpr QRect kGaugePanelRect{16, 311, 347, 21};
inline constexpr QPoint kAnimationOnRepairPage{393, 188};
inline constexpr int kAnimationTopOnBatchPage = 146;
inline constexpr int kAnimationSize = 48;

// Inside the pages.
inline constexpr int kMargin = 8;
inline constexpr int kGap = 4;
inline constexpr int kColumnWidth = 90;  // the right-hand column of buttons
inline constexpr int kBrowseWidth = 30;  // the "..." buttons
inline constexpr int kPageBottom = 305;  // in window coordinates: clear of the gauge below

// Gives a new page the size of the page control's page area: the controls
// are placed for it, and the page's anchors hold them when it grows.
void SizeAsPage(QWidget* page);

// The top of the page area in window coordinates: where the tabs end.
int PageTop();

// A label or button sized to its text, at `x`, `y` of its page.
template <class Control>
Control* Place(Control* control, int x, int y) {
    control->adjustSize();
    control->move(x, y);
    return control;
}

// The right-hand column of a page: buttons one above the other, the first
// just below the animation standing at `animationTop` in the window.
void PlaceColumn(QWidget* page, const std::vector<QPushButton*>& buttons, int animationTop);

// A caption with an edit box below it and a "..." button beside the box,
// `margin` in from both sides of the page, from `y` down. The caption's
// accelerator moves to the box. Returns the y below the box.
int PlaceNameRow(QLabel* caption, QLineEdit* box, QPushButton* browse, int margin, int y);

// An edit box with a "..." button beside it, `margin` in from both sides of
// the page, at `y`. Returns the y below the box.
int PlaceBoxRow(QLineEdit* box, QPushButton* browse, int margin, int y);

}  // namespace kelvane
