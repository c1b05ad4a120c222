// The animation clip that plays while a repair runs.
#pragma once

#include <QLabel>
#include <QPixmap>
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

}  // namespace kelvane
