#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace olvo {

// The title row of a side pane's section: a small monospaced title, an
// optional dimmer detail and a trailing accessory (a button, say). 36 px
// high whatever the accessory. It draws no background or divider itself.
class SidePaneHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 36;

    explicit SidePaneHeader(const QString& title, QWidget* parent = nullptr);

    // Shown exactly as given, without a change of letter case.
    void setTitle(const QString& title);
    QString title() const;
    // The secondary text after the title; none hides it.
    void setDetail(const std::optional<QString>& detail);
    std::optional<QString> detail() const;
    // Replaces the accessory (the header takes ownership); null removes it.
    void setAccessory(QWidget* accessory);
    QWidget* accessory() const { return m_accessory; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }

private:
    QHBoxLayout* m_layout = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QWidget* m_accessory = nullptr;
};

} // namespace olvo
