#pragma once

#include <QAbstractButton>

namespace olvo {

// An on/off row of a tool panel: an optional symbol and a label in white on
// the left, a pill switch on the right (accent while on), padded 16 px left
// and right. Checkable: a click flips it and reports through `toggled`; the
// owner shows the stored state with `setChecked` (inside a signal blocker).
class PanelToggle : public QAbstractButton {
    Q_OBJECT

public:
    // `fontSize`: the label's pixel size; `symbol` may be empty.
    PanelToggle(const QString& symbol, const QString& label, int fontSize, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_fontSize;
};

// The white full-width button that opens the file chooser of a panel: a
// symbol and a 12 px semibold title in black on a white rounded rectangle
// 28 px high, inset 16 px from the left and right edges.
class PanelPickButton : public QAbstractButton {
    Q_OBJECT

public:
    PanelPickButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QRect background() const;

    QString m_symbol;
};

} // namespace olvo
