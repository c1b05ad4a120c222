// The progress gauge under the pages: a bar whose percentage stays readable,
// on a sunken panel, fed by the pass's progress reports.
#pragma once

#include <QFrame>
#include <QProgressBar>
#include <cstdint>

#include "engine/progress_gauge.h"
#include "repairui/coalesced_update.h"

namespace kelvane {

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

// The panel that holds the gauge, and the arithmetic that turns a pass's
// reports into its position. The bar is redrawn at a screen's pace (see
// TCoalescedUpdate), however many reports came since.
class TGaugePanel : public QFrame {
    Q_OBJECT
public:
    // At `place` on `parent`; the gauge fills the panel as it grows.
    TGaugePanel(const QRect& place, QWidget* parent);

    // ProgressProc of the pass.
    void Progress(uint8_t value, uint8_t kind);
    // Where a long scan has got to, between two of its percentages.
    void ScanPosition(int64_t position, int64_t total);
    // Draws the model's position at once: at a pass's start and end.
    void ShowNow() { show_.RunNow(); }

private:
    TGauge* Gauge = nullptr;
    TGaugeModel model_;
    TCoalescedUpdate show_;
};

}  // namespace kelvane
