#include "editor/workspace/PaneTabBar.h"

#include "editor/workspace/PaneChrome.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtMath>

namespace olvo {

namespace {

constexpr qreal kTitlePixelSize = 10.5;
constexpr int kLabelPadX = 4;
constexpr int kLabelPadY = 7;
constexpr int kDotSize = 5;
constexpr int kDotGap = 4;
constexpr int kBarHeight = 2;

} // namespace

PaneTabButton::PaneTabButton(const PaneTab& tab, bool selected, QWidget* parent)
    : QAbstractButton(parent)
    , m_tab(tab)
    , m_selected(selected)
{
    setText(tab.title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (tab.help)
        setToolTip(*tab.help);
}

void PaneTabButton::setSelectedTab(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QFont PaneTabButton::titleFont() const
{
    return studioFont(kTitlePixelSize, m_selected ? QFont::DemiBold : QFont::Normal);
}

QSize PaneTabButton::sizeHint() const
{
    // Measured in the semibold face, so a tab keeps its width when chosen.
    const QFontMetricsF metrics(studioFont(kTitlePixelSize, QFont::DemiBold));
    qreal width = metrics.horizontalAdvance(m_tab.title) + 2 * kLabelPadX;
    if (m_tab.badge)
        width += kDotGap + kDotSize;
    return {qCeil(width), PaneTabBar::kHeight};
}

void PaneTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());

    const QColor ink = m_selected ? Theme::white() : Theme::secondaryText();
    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    const qreal textHeight = metrics.height();
    const qreal labelHeight = textHeight + 2 * kLabelPadY;
    const qreal top = (height() - labelHeight) / 2.0;

    painter.setFont(font);
    painter.setPen(ink);
    const QRectF textRect(kLabelPadX, top + kLabelPadY, metrics.horizontalAdvance(m_tab.title) + 1, textHeight);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_tab.title);

    if (m_tab.badge) {
        const qreal x = textRect.right() - 1 + kDotGap;
        const qreal y = top + labelHeight / 2.0 - kDotSize / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::yellow());
        painter.drawEllipse(QRectF(x, y, kDotSize, kDotSize));
    }
    if (m_selected)
        painter.fillRect(QRectF(0, top + labelHeight - kBarHeight, width(), kBarHeight), Theme::accent());
}

void PaneTabButton::mousePressEvent(QMouseEvent* event)
{
    if (!m_tab.enabled) {
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void PaneTabButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tab.enabled) {
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

PaneTabBar::PaneTabBar(QWidget* parent)
    : QScrollArea(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));

    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(4, 0, 4, 0);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_row);
    rebuild();
}

void PaneTabBar::setTabs(const QList<PaneTab>& tabs)
{
    if (tabs == m_tabs && m_layout->count() == tabs.size())
        return;
    m_tabs = tabs;
    rebuild();
}

void PaneTabBar::setSelection(const QString& id)
{
    m_selection = id;
    for (PaneTabButton* button : m_row->findChildren<PaneTabButton*>(Qt::FindDirectChildrenOnly))
        button->setSelectedTab(button->tab().id == id);
}

PaneTabButton* PaneTabBar::button(const QString& id) const
{
    for (PaneTabButton* button : m_row->findChildren<PaneTabButton*>(Qt::FindDirectChildrenOnly))
        if (button->tab().id == id)
            return button;
    return nullptr;
}

void PaneTabBar::rebuild()
{
    const int scrolled = horizontalScrollBar()->value();
    // The old buttons go later: the click being handled may come from one.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    for (const PaneTab& tab : m_tabs) {
        auto* button = new PaneTabButton(tab, tab.id == m_selection, m_row);
        connect(button, &QAbstractButton::clicked, this, [this, id = tab.id] { select(id); });
        m_layout->addWidget(button);
    }
    m_row->adjustSize();
    horizontalScrollBar()->setValue(scrolled);
}

void PaneTabBar::select(const QString& id)
{
    setSelection(id);
    emit selectionChanged(id);
}

void PaneTabBar::wheelEvent(QWheelEvent* event)
{
    // A plain wheel scrolls the strip sideways: it has nothing to scroll upwards.
    const QPoint delta = event->angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 4);
    event->accept();
}

} // namespace olvo
