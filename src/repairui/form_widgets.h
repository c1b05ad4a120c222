// Controls of the main window that Qt has no exact match for: the looping
// animation clip, and a gauge whose percentage stays readable.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>
#include <vector>

namespace kelvane {

// Plays frames in a loop while active; shows the first frame while not.
class TAnimation : public QLabel {
    Q_OBJECT
public:
    explicit TAnimation(QWidget* parent = nullptr);

    // The frames of the clip under `resourceFolder` (00.png, 01.png, ...),
    // shown `frameMilliseconds` apart.
    void SetClip(const QString& resourceFolder, int frameMilliseconds);
    void SetActive(bool active);
    bool Active() const { return timer_.isActive(); }
    int FrameCount() const { return static_cast<int>(frames_.size()); }
    int FrameMilliseconds() const { return timer_.interval(); }

private:
    void ShowFrame(size_t index);

    std::vector<QPixmap> frames_;
    size_t current_ = 0;
    QTimer timer_;
};

// A progress bar whose percentage stands on a plate of its own in the
// middle: where the bar's edge crosses the text, a style would draw half of
// it on the bar and half beside it, and at 50% neither half can be read.
class TGauge : public QProgressBar {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelvane
