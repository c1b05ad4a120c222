/*
 * Shows a pass's progress as a bar with a readable label. Reports go into the model at once, while
 * the bar is only asked to follow, so many reports can share one redraw and none is lost to the
 * arithmetic.
 */
#include "repairui/gauge.h"

#include <QPainter>
#include <algorithm>

#include "repairui/anchors.h"

namespace kelvane {

namespace {

// Tenths of a percent: a long scan moves the bar between its percentages.
constexpr int kGaugeRange = 1000;
// Ten updates a second move the bar smoothly.
constexpr int kGaugeRefreshMilliseconds = 100;

}  // namespace

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
    // The text is drawn here, over the bar the style draws without it.
    setTextVisible(false);
}

void TGauge::paintEvent(QPaintEvent* event) {
    // The style's bar goes first, since the plate and label must lie on top of it.
    QProgressBar::paintEvent(event);
    QPainter painter(this);
    painter.setFont(font());
    const QString label = text();
    const QFontMetrics metrics(font());
    // A font 16 pixels high gives a pad of 4, so the plate reaches 8 pixels beyond the text at the
    // sides and 4 above and below.
    const int pad = metrics.height() / 4;
    QRect plate = metrics.boundingRect(label).adjusted(-2 * pad, -pad, 2 * pad, pad);
    plate.moveCenter(rect().center());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(plate, pad, pad);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(plate, Qt::AlignCenter, label);
}

TGaugePanel::TGaugePanel(const QRect& place, QWidget* parent)
    : QFrame(parent), show_(this, kGaugeRefreshMilliseconds, [this] { Gauge->setValue(std::min(model_.Permille(), kGaugeRange)); }) {
    setObjectName("pnlGauge");
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setGeometry(place);
    Gauge = new TGauge(this);
    Gauge->setObjectName("Gauge");
    // Needs the frame style and the panel's geometry set before it, as both shape contentsRect().
    Gauge->setGeometry(contentsRect());
    Gauge->setRange(0, kGaugeRange);
    Gauge->setValue(0);
    Gauge->setAlignment(Qt::AlignCenter);
    // The label shows whole percents although the bar moves in tenths: 437 of 1000 reads 43%.
    Gauge->setFormat("%p%");
    QFont bold = Gauge->font();
    bold.setBold(true);
    Gauge->setFont(bold);
    new TAnchors(this, {{Gauge, kAnchorAll}});
}

void TGaugePanel::Progress(uint8_t value, uint8_t kind) {
    model_.Apply(value, kind);
    show_.Request();
}

void TGaugePanel::ScanPosition(int64_t position, int64_t total) {
    model_.ApplyScanPosition(position, total);
    show_.Request();
}

}  // namespace kelvane
