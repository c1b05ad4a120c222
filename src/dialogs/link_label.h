// The About boxes' addresses, and the label they are drawn in.
#pragma once

#include <QLabel>

namespace kelvane {

inline constexpr const char* kHomepage = "https://kelvane.example/";
inline constexpr const char* kSupportEmail = "support@kelvane.example";

// A caption drawn as a link (blue, underlined, hand cursor) that reports clicks.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace kelvane
