#pragma once

#include "app/settings/RoundedPanel.h"

#include <optional>

class QLabel;
class QVBoxLayout;

namespace olvo {

// A card of a settings page: a heading row (symbol and upper-case title), the
// caller's content and, when given, a footnote. Cards side by side in one row
// stretch to the same height; their content stays at the top.
class SettingsModule : public RoundedPanel {
    Q_OBJECT

public:
    SettingsModule(const QString& title, const QString& symbol, std::optional<QString> footnote,
                   QWidget* parent = nullptr);

    // Places the caller's content under the heading; the card owns it.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    std::optional<QString> footnote() const;
    void setFootnote(std::optional<QString> footnote);

    QString title() const { return m_title; }

private:
    QString m_title;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    QLabel* m_footnote;
};

} // namespace olvo
