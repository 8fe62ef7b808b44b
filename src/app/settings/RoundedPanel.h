#pragma once

#include <QColor>
#include <QWidget>

namespace olvo {

// A plain container drawn as a rounded rectangle: a fill and, when given, a
// border drawn inside its edge. Cards, chips and boxes of the settings pages.
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QColor fill;
        qreal radius = 8;
        QColor border = Qt::transparent;
        qreal borderWidth = 0;
    };

    explicit RoundedPanel(const Look& look, QWidget* parent = nullptr);

    const Look& look() const { return m_look; }
    void setLook(const Look& look);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

// Draws the rounded rectangle of a look into `rect` (shared with buttons that
// paint themselves).
void paintRoundedLook(QPainter& painter, const QRectF& rect, const RoundedPanel::Look& look);

} // namespace olvo
