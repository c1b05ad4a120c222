/*
 * Plays numbered PNG images in a loop on a label. SetClip loads the frames and shows the first;
 * SetActive starts the timer, or stops it and returns to the first frame.
 */
#include "repairui/animation.h"

#include <QFile>

namespace kelvane {

TAnimation::TAnimation(QWidget* parent) : QLabel(parent) {
    // With 3 frames the index runs 0, 1, 2, 0.
    connect(&timer_, &QTimer::timeout, this, [this] { ShowFrame((current_ + 1) % frames_.size()); });
}

void TAnimation::SetClip(const QString& resourceFolder, int frameMilliseconds) {
    frames_.clear();
    for (int i = 0;; ++i) {
        // Numbers start at 00 and the first missing one ends the clip.
        const QString name = QString("%1/%2.png").arg(resourceFolder).arg(i, 2, 10, QChar('0'));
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
        ShowFrame(0);
    }
}

void TAnimation::ShowFrame(size_t index) {
    current_ = index;
    setPixmap(frames_[index]);
}

}  // namespace kelvane
