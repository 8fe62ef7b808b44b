#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <optional>

class QLabel;

namespace olvo {

class ChatWidgetPreview;

// The painted controls of the chat widget's editor: each is checkable only
// through the sheet, which marks the one that matches the style.

// A theme card: a compact preview over the theme's name on a raised rounded
// card, ringed in the accent colour when chosen.
class ChatThemeCard : public QAbstractButton {
    Q_OBJECT
public:
    ChatThemeCard(const QString& name, QWidget* parent = nullptr);
    ChatWidgetPreview* preview() const { return m_preview; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatWidgetPreview* m_preview;
    QLabel* m_name;
};

// A font chip: the font's name on a capsule, black on white when chosen.
class ChatFontChip : public QAbstractButton {
    Q_OBJECT
public:
    ChatFontChip(const QString& name, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A colour swatch, 28 × 28: a filled circle with a faint ring, or (without a
// colour) the automatic swatch's colour wheel; a white ring when chosen.
class ChatColourSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ChatColourSwatch(std::optional<QColor> colour, QWidget* parent = nullptr);
    const std::optional<QColor>& colour() const { return m_colour; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_colour;
};

} // namespace olvo
