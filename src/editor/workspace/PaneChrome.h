#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;
class QLayout;
class QScrollArea;

namespace olvo {

// Small pieces shared by the side panes: the monospaced face of their
// headings, colours at an opacity, backgrounds and the hairline divider.

// The system's monospaced face at a pixel size.
QFont paneMonospacedFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// `color` at `opacity` (0…1) of its own alpha.
QColor withOpacity(QColor color, double opacity);

// Fills the widget's background with `color` (also under its children).
void fillBackground(QWidget& widget, const QColor& color);

// A label's text colour.
void setTextColor(QLabel& label, const QColor& color);

// A vertically scrolling area of a pane: no frame, no sideways bar, the
// pane's ground showing through, its widget as wide as the area.
QScrollArea* makePaneScrollArea(QWidget* parent);

// Takes `widget` out of `layout` and deletes it once control is back in the
// event loop (the click being handled may come from inside it); `widget`
// is set to null. Nothing happens when it is null.
template <typename W>
void retireWidget(QLayout& layout, W*& widget);
void retireWidgetLater(QLayout& layout, QWidget* widget);

template <typename W>
void retireWidget(QLayout& layout, W*& widget)
{
    retireWidgetLater(layout, widget);
    widget = nullptr;
}

// The hairline between the parts of a pane: one pixel of white at 7 %.
class PaneDivider : public QWidget {
    Q_OBJECT

public:
    explicit PaneDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace olvo
