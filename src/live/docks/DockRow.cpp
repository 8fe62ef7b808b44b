/*
 * Handles the rows of a dock and the scrolling column that holds them. A row turns mouse events
 * into one signal for a click or a double click: the release starts a timer whose timeout reports
 * the single click, and a second press stops it first. Menus are built on request and free
 * themselves on closing. The column takes a whole new list of rows at a time, keeps the widgets
 * found in both lists and disposes of the others.
 */
#include "live/docks/DockRow.h"

#include "engine/Theme.h"
#include "live/docks/DockLook.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace olvo {

DockRow::DockRow(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_items = new QHBoxLayout(this);
    m_items->setContentsMargins(8, 0, 8, 0);
    m_items->setSpacing(8);
    m_singleClick.setSingleShot(true);
    connect(&m_singleClick, &QTimer::timeout, this, &DockRow::clicked);
}

void DockRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

std::unique_ptr<QMenu> DockRow::makeContextMenu()
{
    if (!m_menu)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    m_menu(*menu);
    return menu;
}

void DockRow::paintEvent(QPaintEvent*)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(ground, dockFaded(Theme::accent(), 0.16));
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, (height() - 16) / 2.0, 2, 16), 1, 1);
    painter.fillPath(bar, Theme::accent());
}

void DockRow::mousePressEvent(QMouseEvent* event)
{
    // Another button pressed while the left one is down clears the flag, so that press no longer
    // counts as a click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DockRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging off the row before letting go cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (!click)
        return;
    // The release that ends a double click reports nothing more.
    if (m_secondClick) {
        m_secondClick = false;
        return;
    }
    m_singleClick.start(QApplication::doubleClickInterval());
}

void DockRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // It stands for the second press: its release ends the double click.
    m_pressed = true;
    // The first release has already started the timer; left running, it would report a single
    // click on top of the double one.
    m_singleClick.stop();
    m_secondClick = true;
    emit doubleClicked();
}

void DockRow::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu = makeContextMenu();
    if (!menu) {
        // Without a menu the event goes on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

DockList::DockList(int spacing, int padding, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_column = new QWidget(scroll);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // The stretch stays last and takes the spare height, which keeps a short list at the top.
    column->addStretch(1);
    scroll->setWidget(m_column);
    outer->addWidget(scroll);
}

void DockList::setRows(const QList<QWidget*>& rows)
{
    auto* column = static_cast<QVBoxLayout*>(m_column->layout());
    for (QWidget* old : std::as_const(m_rows)) {
        // Kept rows leave the layout too, since they are inserted again below at their new places.
        column->removeWidget(old);
        if (rows.contains(old))
            continue;
        old->hide();
        old->deleteLater();
    }
    m_rows = rows;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        m_rows[i]->setParent(m_column);
        // Index i lies before the stretch, as the layout holds just the i rows placed so far and
        // the stretch.
        column->insertWidget(int(i), m_rows[i]);
        // A widget given a new parent is hidden by Qt, so new rows have to be shown.
        m_rows[i]->show();
    }
    // Placed at once, so that a kept row never stands over a new one until
    // the next layout pass.
    column->activate();
}

} // namespace olvo
