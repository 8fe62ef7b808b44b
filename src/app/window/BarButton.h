#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPixmap>

#include <optional>

namespace olvo {

// A flat button of the workspace bar drawn by itself: an optional symbol and
// a title on an optional rounded fill, and an optional small dot after the
// title. A disabled button is drawn at 40 % opacity.
class BarButton : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        QFont font;
        QColor textColour;
        std::optional<QColor> fill; // none: no background
        QMargins padding;
        qreal cornerRadius = 6;
    };

    static constexpr qreal disabledOpacity = 0.4;

    explicit BarButton(const QString& title, QWidget* parent = nullptr);

    const Look& look() const { return m_look; }
    void setLook(const Look& look);
    // A symbol drawn before the title in the title's colour, as high as the
    // title's line; without one, the button's icon is drawn at its icon size.
    void setSymbol(const QString& symbolName);
    // A 5-point dot in `colour` after the title, shown while set.
    void setDot(std::optional<QColor> colour);
    bool showsDot() const { return m_dot.has_value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int itemSpacing = 5;
    static constexpr int dotSize = 5;

    // The symbol, else the button's icon, drawn before the title.
    bool hasGlyph() const;
    QSize glyphSize() const;

    Look m_look;
    QString m_symbol;
    std::optional<QColor> m_dot;
};

} // namespace olvo
