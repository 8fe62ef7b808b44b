#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace olvo {

// A dock of the Live workspace's lower band: a 28-point header with the
// upper-cased title, an optional detail, and the header buttons at the
// trailing edge; a hairline; then the content, filling the rest from the top.
class LiveDock : public QWidget {
    Q_OBJECT

public:
    explicit LiveDock(const QString& title, QWidget* parent = nullptr);

    QString title() const { return m_titleText; }
    void setDetail(const std::optional<QString>& detail);
    const std::optional<QString>& detail() const { return m_detailText; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    // Appends a header button; buttons stand 6 apart.
    void addAction(QWidget* button);
    // Replaces the body.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_titleText;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    std::optional<QString> m_detailText;
    QHBoxLayout* m_header = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace olvo
