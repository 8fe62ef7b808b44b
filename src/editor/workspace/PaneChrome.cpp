#include "editor/workspace/PaneChrome.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QPainter>
#include <QPalette>

namespace olvo {

QFont paneMonospacedFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(color.alphaF() * qBound(0.0, opacity, 1.0));
    return color;
}

void fillBackground(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

void setTextColor(QLabel& label, const QColor& color)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
    // The style sheet colours labels; a rule on this one label wins over it.
    label.setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue())
                            .arg(color.alphaF()));
}

QScrollArea* makePaneScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

void retireWidgetLater(QLayout& layout, QWidget* widget)
{
    if (!widget)
        return;
    layout.removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

PaneDivider::PaneDivider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PaneDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(Qt::white, 0.07));
}

} // namespace olvo
