#pragma once

#include <QColor>
#include <QScrollArea>
#include <QStringList>

#include <functional>

class QAbstractButton;

namespace olvo {

// The colour of a swatch string: white space around it and one leading "#"
// dropped, then the hexadecimal digits at the start (after any white space
// and a 0x) read as one number, the largest one when there are more than 16.
// Text of exactly 8 characters (after the "#") is RRGGBBAA, anything else
// RRGGBB with higher digits ignored. Never fails: no digits give black,
// transparent for 8 characters.
QColor panelSwatchColor(const QString& text);

// A horizontally scrolling strip of colour swatches, 6 px apart, padded
// 10 px inside the strip; the swatch whose string equals `selected` exactly
// wears a white ring. A click reports the swatch's string.
class PanelColorRow : public QScrollArea {
    Q_OBJECT

public:
    PanelColorRow(const QStringList& colors, const QString& selected, std::function<void(const QString&)> onSelect,
                  QWidget* parent = nullptr);

    void setSelected(const QString& selected);
    const QString& selected() const { return m_selected; }
    const QStringList& colors() const { return m_colors; }
    QList<QAbstractButton*> swatches() const { return m_swatches; }

protected:
    // A vertical wheel (an ordinary mouse has no other) scrolls the strip
    // sideways while it can go further that way; at its end the pane
    // around it scrolls.
    void wheelEvent(QWheelEvent* event) override;

private:
    QStringList m_colors;
    QString m_selected;
    std::function<void(const QString&)> m_onSelect;
    QList<QAbstractButton*> m_swatches;
};

} // namespace olvo
