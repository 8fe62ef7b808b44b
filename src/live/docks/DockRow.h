#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QMenu;

namespace olvo {

// One row of a dock list: its items left to right (8 apart, 8 in from both
// sides), 30 high. A selected row is tinted with the accent and shows a
// 2 × 16 accent bar at its leading edge. The whole row takes clicks and the
// context menu; a double click wins over a single one, so a single click is
// reported once the double-click time has passed without a second click.
class DockRow : public QWidget {
    Q_OBJECT

public:
    using MenuBuilder = std::function<void(QMenu&)>;

    explicit DockRow(QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // Items are added in order; a stretch is an item too.
    QHBoxLayout* items() const { return m_items; }

    void setContextMenu(MenuBuilder build) { m_menu = std::move(build); }
    bool hasContextMenu() const { return bool(m_menu); }
    // The context menu as it would open now, owned by the caller (it may
    // outlive the row, which a change can replace); none without one.
    std::unique_ptr<QMenu> makeContextMenu();

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QHBoxLayout* m_items = nullptr;
    bool m_selected = false;
    bool m_pressed = false;
    bool m_secondClick = false;
    QTimer m_singleClick;
    MenuBuilder m_menu;
};

// The scrolling column of a dock: its rows from the top, `spacing` apart,
// `padding` in from every side. Replacing the rows hides the old ones that
// are not kept at once and deletes them once control is back in the event
// loop, so that a row may replace itself from its own click.
class DockList : public QWidget {
    Q_OBJECT

public:
    DockList(int spacing, int padding, QWidget* parent = nullptr);

    void setRows(const QList<QWidget*>& rows);
    const QList<QWidget*>& rows() const { return m_rows; }

private:
    QWidget* m_column = nullptr;
    QList<QWidget*> m_rows;
};

} // namespace olvo
