// Controls that keep their distances to chosen edges of their container
// when it is resized: a control held at the left and the right grows with
// the container's width, one held at the right only moves with that edge.
// The window is laid out once at its default size; this is what lets it
// grow without a second layout.
#pragma once

#include <QObject>
#include <QSize>
#include <initializer_list>
#include <utility>
#include <vector>

class QWidget;

namespace kelvane {

enum TAnchor : unsigned { kAnchorLeft = 1, kAnchorTop = 2, kAnchorRight = 4, kAnchorBottom = 8 };
inline constexpr unsigned kAnchorTopRight = kAnchorTop | kAnchorRight;
inline constexpr unsigned kAnchorAcross = kAnchorLeft | kAnchorTop | kAnchorRight;
inline constexpr unsigned kAnchorAll = kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom;

class TAnchors : public QObject {
public:
    // Watches `container`, whose present size is the one the controls were
    // placed for, and holds each control (a child of it) at the edges named
    // beside it.
    TAnchors(QWidget* container, std::initializer_list<std::pair<QWidget*, unsigned>> controls);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct THeld {
        QWidget* control;
        unsigned anchors;
    };
    // Moves and sizes each control by how much the container changed.
    void Follow(QSize change);

    QWidget* container_;
    QSize placedFor_;
    std::vector<THeld> held_;
};

}  // namespace kelvane
