// An edit box that takes a file dropped onto it from a file manager: the
// first local file of the drop, the others ignored.
#pragma once

#include <QLineEdit>

namespace kelvane {

class TDragEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDragEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

    // Starts or stops taking dropped files.
    void AcceptFiles(bool accept) { setAcceptDrops(accept); }

signals:
    // The full path of the first file of a drop.
    void OnDropFile(const QString& file);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace kelvane
