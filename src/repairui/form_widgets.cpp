/*
 * Implements a looping clip driven by a timer, and a progress bar that paints its own label.
 * SetClip loads the frames and must come before SetActive, which does nothing while there are
 * none.
 */
#include "repairui/form_widgets.h"

#include <QFile>
#include <QPainter>

namespace kelvane {

TAnimation::TAnimation(QWidget* parent) : QLabel(parent) {
    // With 12 frames, frame 11 is followed by (11 + 1) % 12 = 0.
    connect(&timer_, &QTimer::timeout, this, [this] { ShowFrame((current_ + 1) % frames_.size()); });
}

void TAnimation::SetClip(const QString& resourceFolder, int frameMilliseconds) {
    frames_.clear();
    for (int i = 0;; ++i) {
        const QString name = QString("%1/%2.png").arg(resourceFolder).arg(i, 2, 10, QChar('0'));
        // The first missing number ends the clip: with 00, 01 and 03 present, two frames are
        // loaded.
        if (!QFile::exists(name)) break;
        frames_.emplace_back(name);
    }
    timer_.setInterval(frameMilliseconds);
    if (!frames_.empty()) ShowFrame(0);
}

void TAnimation::SetActive(bool active) {
    if (frames_.empty()) return;
    if (active) {
        timer_.start();
    } else {
        timer_.stop();
        // Going back to the first frame makes the next start play from the beginning.
        ShowFrame(0);
    }
}

void TAnimation::ShowFrame(size_t index) {
    current_ = index;
    setPixmap(frames_[index]);
}

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
    // The text is drawn here, over the bar the style draws without it.
    setTextVisible(false);
}

void TGauge::paintEvent(QPaintEvent* event) {
    QProgressBar::paintEvent(event);
    QPainter painter(this);
    painter.setFont(font());
    const QString label = text();
    const QFontMetrics metrics(font());
    const int pad = metrics.height() / 4;
    QRect plate = metrics.boundingRect(label).adjusted(-2 * pad, -pad, 2 * pad, pad);
    // boundingRect is relative to the text's baseline, so the plate must be moved into the bar.
    plate.moveCenter(rect().center());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(plate, pad, pad);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(plate, Qt::AlignCenter, label);
}

}  // namespace kelvane
