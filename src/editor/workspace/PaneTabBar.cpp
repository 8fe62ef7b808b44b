#include "editor/workspace/PaneTabBar.h"

#include "editor/workspace/PaneChrome.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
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

PaneTabEdgeFade::PaneTabEdgeFade(Qt::Edge edge, QWidget* parent)
    : QWidget(parent)
    , m_edge(edge)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void PaneTabEdgeFade::paintEvent(QPaintEvent*)
{
    // The ground of the pane the strip stands on.
    QColor ground = Theme::surface();
    for (const QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (widget->autoFillBackground()) {
            ground = widget->palette().color(widget->backgroundRole());
            break;
        }
    }
    const bool left = m_edge == Qt::LeftEdge;
    QLinearGradient gradient(left ? width() : 0, 0, left ? 0 : width(), 0);
    gradient.setColorAt(0, withOpacity(ground, 0));
    gradient.setColorAt(1, ground);
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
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

    m_row = new QWidget;
    m_row->installEventFilter(this);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(4, 0, 4, 0);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_row);
    m_row->setAutoFillBackground(false); // setWidget turns it on: the pane's ground shows through

    m_leadingFade = new PaneTabEdgeFade(Qt::LeftEdge, this);
    m_trailingFade = new PaneTabEdgeFade(Qt::RightEdge, this);
    QScrollBar* bar = horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &PaneTabBar::updateFades);
    connect(bar, &QScrollBar::rangeChanged, this, &PaneTabBar::updateFades);
    rebuild();
    updateFades();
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
    const bool changed = id != m_selection;
    m_selection = id;
    for (PaneTabButton* button : m_row->findChildren<PaneTabButton*>(Qt::FindDirectChildrenOnly))
        button->setSelectedTab(button->tab().id == id);
    // Only a new selection scrolls: the same one set again leaves a strip
    // the user has wheeled elsewhere where it is.
    if (changed)
        revealSelection();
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
        button->installEventFilter(this);
        m_layout->addWidget(button);
        // Shown now, not once control is back in the event loop: the row
        // is measured and the selection brought into view below.
        button->show();
    }
    m_row->adjustSize();
    m_layout->activate();
    horizontalScrollBar()->setValue(scrolled);
    revealSelection();
}

void PaneTabBar::revealSelection()
{
    const PaneTabButton* selected = button(m_selection);
    if (!selected)
        return;
    QScrollBar* bar = horizontalScrollBar();
    const int visible = viewport()->width();
    const int left = selected->x() - kFadeWidth;
    const int right = selected->x() + selected->width() + kFadeWidth;
    int value = bar->value();
    if (right - left > visible)
        value = selected->x() + selected->width() / 2 - visible / 2; // too narrow for the fades: centred
    else if (left < value)
        value = left;
    else if (right > value + visible)
        value = right - visible;
    bar->setValue(value);
}

void PaneTabBar::updateFades()
{
    const QScrollBar* bar = horizontalScrollBar();
    m_leadingFade->setVisible(bar->value() > bar->minimum());
    m_trailingFade->setVisible(bar->value() < bar->maximum());
    m_leadingFade->raise();
    m_trailingFade->raise();
}

void PaneTabBar::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    const QRect area = viewport()->geometry();
    const int fade = qMin(kFadeWidth, area.width() / 3);
    m_leadingFade->setGeometry(area.left(), area.top(), fade, area.height());
    m_trailingFade->setGeometry(area.right() + 1 - fade, area.top(), fade, area.height());
    revealSelection();
}

void PaneTabBar::select(const QString& id)
{
    setSelection(id);
    emit selectionChanged(id);
}

bool PaneTabBar::eventFilter(QObject* watched, QEvent* event)
{
    // A wheel turned over a tab or the row may stop there, short of the
    // strip: the strip takes it where it lands.
    if (event->type() == QEvent::Wheel && (watched == m_row || qobject_cast<PaneTabButton*>(watched))) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return event->isAccepted();
    }
    return QScrollArea::eventFilter(watched, event);
}

void PaneTabBar::wheelEvent(QWheelEvent* event)
{
    // An upright wheel scrolls the strip sideways too: it has nothing to
    // scroll upwards. A touchpad gives pixels, a wheel eighths of a degree.
    QScrollBar* bar = horizontalScrollBar();
    if (bar->maximum() == bar->minimum()) {
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta() / 4;
    const QPoint delta = pixels.isNull() ? angle : pixels;
    const int step = qAbs(delta.x()) >= qAbs(delta.y()) ? delta.x() : delta.y();
    bar->setValue(bar->value() - step);
    event->accept();
}

} // namespace olvo
