#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <functional>

class QPainter;

namespace olvo {

// How a panel's command button is drawn: a rounded rectangle of `fill`, and
// on it a symbol (when it names one) and the title side by side, centred.
struct PanelButtonLook {
    QColor fill;
    QColor content;
    qreal radius = 6;
    QFont font;
    int symbolSize = 12;
    int spacing = 6;
};

void paintPanelButton(QPainter& painter, const QRect& box, const QString& symbol, const QString& title,
                      const PanelButtonLook& look, qreal devicePixelRatio);

// A full-width command button of a tool panel: a symbol (optional) and a
// title, 12 px semibold, on a 28 px rounded rectangle inset 10 px from the
// left and right edges; white on the accent colour, or light red on the
// raised colour when destructive. Only the rectangle takes clicks.
class PanelActionButton : public QAbstractButton {
    Q_OBJECT

public:
    PanelActionButton(const QString& title, const QString& systemImage, bool isDestructive,
                      std::function<void()> action, QWidget* parent = nullptr);

    bool isDestructive() const { return m_destructive; }
    const QString& systemImage() const { return m_systemImage; }
    QColor contentColour() const;
    QColor fillColour() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QRect background() const;

    QString m_systemImage;
    bool m_destructive;
};

} // namespace olvo
