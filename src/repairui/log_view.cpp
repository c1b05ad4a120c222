/*
 * Paints the rows of a borrowed line store that are in sight, and lets whole rows be selected and
 * copied. ShowLines fixes how many lines count; painting, selection and copying all stay within
 * count_. The vertical bar counts rows and the horizontal one pixels, so the bars' values are the
 * only scroll state. Lines are read through lines_ unchecked, so SetSource must come before
 * ShowLines is given a count above zero.
 */
#include "repairui/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>

#include "repairui/log_lines.h"

namespace kelvane {

namespace {

constexpr int kTextMargin = 3;

}  // namespace

TLogView::TLogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
}

void TLogView::SetSource(const TLogLines* lines) {
    lines_ = lines;
    ShowLines(0);
}

void TLogView::ShowLines(size_t count) {
    if (count < count_) {
        widest_ = 0;
        anchor_ = end_ = SIZE_MAX;
    }
    // Only lines added since the last call are measured: going from 100 to 103 reads indexes 100
    // to 102. This relies on lines already shown staying as they were.
    for (size_t i = std::min(count, count_); i < count; ++i) widest_ = std::max(widest_, (*lines_)[i].size());
    count_ = count;
    UpdateScrollBars();
    viewport()->update();
}

QString TLogView::Text() const {
    QStringList rows;
    for (size_t i = 0; i < count_; ++i) rows << Row(i);
    return rows.join('\n');
}

QString TLogView::SelectedText() const {
    if (anchor_ >= count_) return {};
    QStringList rows;
    // The drag may have gone upwards, so the ends are ordered first: anchor 7 and end 4 give rows
    // 4 to 7.
    for (size_t i = std::min(anchor_, end_); i <= std::max(anchor_, end_) && i < count_; ++i) rows << Row(i);
    return rows.join('\n');
}

int TLogView::RowHeight() const { return fontMetrics().lineSpacing(); }

// With the bar at 40 and rows 16 pixels high, y = 35 gives row 42. The result can lie outside the
// rows shown, as a drag may leave the viewport, so the callers clamp it.
int TLogView::RowAt(int y) const { return verticalScrollBar()->value() + y / RowHeight(); }

QString TLogView::Row(size_t index) const {
    const std::string_view row = (*lines_)[index];
    return QString::fromUtf8(row.data(), static_cast<qsizetype>(row.size()));
}

// A view that showed its last row keeps showing it, also when the bar
// across appears and takes a row's room.
void TLogView::UpdateScrollBars() {
    const int rowsInSight = std::max(1, viewport()->height() / RowHeight());
    QScrollBar* down = verticalScrollBar();
    // Must be read before setRange moves the maximum. An empty view has value and maximum both 0
    // and so counts as being at its end, which makes a fresh log follow its last line.
    const bool atEnd = down->value() >= down->maximum();
    // The value is the top row: 100 lines with 20 in sight scroll from 0 to 80.
    down->setRange(0, std::max(0, static_cast<int>(count_) - rowsInSight));
    if (atEnd) down->setValue(down->maximum());
    down->setPageStep(rowsInSight);
    down->setSingleStep(1);
    const int textWidth = static_cast<int>(widest_) * fontMetrics().horizontalAdvance(QLatin1Char('M')) + 2 * kTextMargin;
    QScrollBar* across = horizontalScrollBar();
    across->setRange(0, std::max(0, textWidth - viewport()->width()));
    across->setPageStep(viewport()->width());
    across->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('M')));
}

void TLogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int height = RowHeight();
    const int ascent = fontMetrics().ascent();
    const int left = kTextMargin - horizontalScrollBar()->value();
    const size_t first = static_cast<size_t>(verticalScrollBar()->value());
    const bool selection = anchor_ < count_;
    const size_t low = std::min(anchor_, end_);
    const size_t high = std::max(anchor_, end_);
    int y = 0;
    // Stops at the first row that would start below the viewport, so the cost depends on the
    // window's height, not on the log's length. A row cut off by the bottom edge is still drawn.
    for (size_t row = first; row < count_ && y < viewport()->height(); ++row, y += height) {
        const bool selected = selection && row >= low && row <= high;
        if (selected) painter.fillRect(0, y, viewport()->width(), height, palette().highlight());
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        // drawText takes the baseline, not the top of the row, hence the ascent.
        painter.drawText(left, y + ascent, Row(row));
    }
}

void TLogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TLogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        Select(0, count_ == 0 ? 0 : count_ - 1);
    } else if (event->matches(QKeySequence::Copy)) {
        Copy();
    } else if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(event->key() == Qt::Key_Home ? bar->minimum() : bar->maximum());
    } else {
        // Scrolling keys move the view; anything typed is refused.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TLogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || count_ == 0) return;
    // A negative row is raised to 0 before the cast, which would otherwise turn it into a huge
    // index. A click below the text takes the last row.
    const size_t row = std::min(static_cast<size_t>(std::max(0, RowAt(event->position().toPoint().y()))), count_ - 1);
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0 && anchor_ < count_;
    Select(extend ? anchor_ : row, row);
}

void TLogView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) == 0 || anchor_ >= count_) return;
    const int row = std::clamp(RowAt(event->position().toPoint().y()), 0, static_cast<int>(count_) - 1);
    Select(anchor_, static_cast<size_t>(row));
}

void TLogView::Select(size_t anchor, size_t end) {
    anchor_ = anchor;
    end_ = end;
    viewport()->update();
}

void TLogView::Copy() const {
    // With nothing selected the clipboard keeps what it had.
    if (const QString text = SelectedText(); !text.isEmpty()) QApplication::clipboard()->setText(text);
}

}  // namespace kelvane
