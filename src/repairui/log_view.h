// The log box: a read-only view of the repair log's lines in a fixed-width
// font, one line a row, never wrapped. A pass writes tens of thousands of
// lines; a text editor would build a document block and lay out each of
// them (about 10 microseconds a line, as long as the pass itself on a large
// archive). This view draws only the rows on screen from the lines the log
// keeps, so a line costs nothing until it is scrolled into sight.
//
// Rows are selected with the mouse (Shift extends), or all with Ctrl+A,
// and copied with Ctrl+C.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>

namespace kelvane {

class TLogLines;

class TLogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TLogView(QWidget* parent = nullptr);

    // The lines it shows; they must outlive the view. Shows none of them.
    void SetSource(const TLogLines* lines);
    // Shows the source's first `count` lines; when the last row was in
    // sight, the new last row is brought into sight too.
    void ShowLines(size_t count);
    size_t LineCount() const { return count_; }
    // The rows shown, joined by new lines.
    QString Text() const;
    // The rows selected, joined by new lines; empty when none is.
    QString SelectedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int RowHeight() const;
    int RowAt(int y) const;
    QString Row(size_t index) const;
    void UpdateScrollBars();
    void Select(size_t anchor, size_t end);
    void Copy() const;

    const TLogLines* lines_ = nullptr;
    size_t count_ = 0;
    size_t widest_ = 0;  // bytes of the longest line shown, a bound on its characters
    // The selected rows, from the row the mouse went down on to the row it
    // is at; none while `anchor_` is past the end.
    size_t anchor_ = SIZE_MAX;
    size_t end_ = SIZE_MAX;
};

}  // namespace kelvane
