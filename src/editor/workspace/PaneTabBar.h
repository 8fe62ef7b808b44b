#pragma once

#include <QAbstractButton>
#include <QList>
#include <QScrollArea>
#include <QString>

#include <optional>

class QHBoxLayout;

namespace olvo {

// One tab of a pane's tab strip, described by the pane that owns the strip.
struct PaneTab {
    QString id;                  // identifies the tab; compared with the selection
    QString title;               // the tab's text
    bool badge = false;          // shows the attention dot
    bool enabled = true;         // a disabled tab is dimmed and ignores clicks
    std::optional<QString> help = std::nullopt; // the tooltip

    friend bool operator==(const PaneTab&, const PaneTab&) = default;
};

// One tab: its title, the optional dot and, when selected, the accent bar.
class PaneTabButton : public QAbstractButton {
    Q_OBJECT

public:
    PaneTabButton(const PaneTab& tab, bool selected, QWidget* parent = nullptr);

    const PaneTab& tab() const { return m_tab; }
    bool isSelectedTab() const { return m_selected; }
    void setSelectedTab(bool selected);
    // 1 for an enabled tab, 0.35 for a disabled one.
    double drawnOpacity() const { return m_tab.enabled ? 1.0 : 0.35; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont titleFont() const;

    PaneTab m_tab;
    bool m_selected = false;
};

// The shade over one end of the strip beyond which more tabs lie: the pane's
// ground fading in towards that end. Clicks and the wheel go through it to
// the tab underneath, so a tab half under it can still be chosen.
class PaneTabEdgeFade : public QWidget {
    Q_OBJECT

public:
    PaneTabEdgeFade(Qt::Edge edge, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Edge m_edge;
};

// The strip of text tabs across the top of a side pane: 30 px high, one row
// of tabs that scrolls sideways when it is wider than the pane, under a
// sideways or an upright wheel. The selected tab is kept in view, and a fade
// over an end shows that more tabs lie beyond it. It holds no state of the
// pane: the owner gives the tabs and the selection and hears about clicks on
// enabled tabs through `selectionChanged`.
class PaneTabBar : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kHeight = 30;
    // The width of the fade over an end; a tab brought into view keeps clear of it.
    static constexpr int kFadeWidth = 24;

    explicit PaneTabBar(QWidget* parent = nullptr);

    // Rebuilds the strip from the owner's description.
    void setTabs(const QList<PaneTab>& tabs);
    const QList<PaneTab>& tabs() const { return m_tabs; }
    // A selection that names no tab leaves every tab unselected.
    void setSelection(const QString& id);
    const QString& selection() const { return m_selection; }

    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), kHeight}; }
    QSize minimumSizeHint() const override { return {0, kHeight}; }

    // The button of a tab, for the pane's tests and tooltips; null when absent.
    PaneTabButton* button(const QString& id) const;

    // Whether the fade over the left or the right end shows: more tabs lie
    // beyond that end.
    bool showsMoreBefore() const { return !m_leadingFade->isHidden(); }
    bool showsMoreAfter() const { return !m_trailingFade->isHidden(); }

signals:
    // A click on an enabled tab; `id` is now the selection.
    void selectionChanged(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void select(const QString& id);
    // Scrolls the least that shows the whole selected tab clear of the fades.
    void revealSelection();
    void updateFades();

    QList<PaneTab> m_tabs;
    QString m_selection;
    QWidget* m_row = nullptr;
    QHBoxLayout* m_layout = nullptr;
    PaneTabEdgeFade* m_leadingFade = nullptr;
    PaneTabEdgeFade* m_trailingFade = nullptr;
};

} // namespace olvo
