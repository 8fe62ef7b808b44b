#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace olvo {

// A switch of a tool panel with a title (12 px semibold, white) over a
// subtitle (10 px, secondary), padded 10 px left and right. A click reports
// the new state; the owner shows its state with `setChecked`.
class PanelSwitchRow : public QWidget {
    Q_OBJECT

public:
    PanelSwitchRow(const QString& title, const QString& subtitle, std::function<void(bool)> onToggle,
                   QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setChecked(bool checked);

    QString title() const;
    QString subtitle() const;
    bool isChecked() const;
    QCheckBox* toggle() const { return m_toggle; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QCheckBox* m_toggle = nullptr;
};

} // namespace olvo
