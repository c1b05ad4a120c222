// The Options page: a check box per repair option, and the two rules that
// tie the boxes together. The boxes are the live options: a pass reads each
// at its next use.
#pragma once

#include <QWidget>

class QCheckBox;

namespace kelvane {

struct TSetting;

class TOptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit TOptionsPage(QWidget* parent = nullptr);

    // The stored options onto the boxes, in the start-up order: the
    // gap-recovery rule runs before the open box is set, the padding rule
    // before the padding box, so a stored padding mark survives.
    void Show(const TSetting& setting);
    // The boxes into `setting`'s options.
    void Read(TSetting& setting) const;
    // The command line's switch O.
    void SetOpenFixed(bool open);
    bool OpenFixed() const;

    void chkSFXClick();
    void chkCrossRefClick();

signals:
    // A box changed.
    void Changed();

private:
    // A box, its name and the option it holds.
    struct TOptionRow {
        const char* caption;
        const char* name;
        QCheckBox* TOptionsPage::*control;
        bool TSetting::*option;
    };
    // In the order the page shows them.
    static const TOptionRow kOptionRows[7];

    void CreateControls();
    void ConnectHandlers();

    QCheckBox* chkSFX = nullptr;
    QCheckBox* chkPadding = nullptr;
    QCheckBox* chkCRC32 = nullptr;
    QCheckBox* chkCrossRef = nullptr;
    QCheckBox* chkRepairGap = nullptr;
    QCheckBox* chkOpenFixed = nullptr;
    QCheckBox* chkText = nullptr;
};

}  // namespace kelvane
