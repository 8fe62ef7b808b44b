#include "editor/timeline/TimelinePane.h"

#include "editor/timeline/TimelineView.h"
#include "engine/Theme.h"
#include "studio/import/MomentDragPayload.h"
#include "studio/PlaybackPreviewPlayer.h"
#include "studio/StudioModel.h"
#include "ui/SymbolIcons.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

constexpr QSize kButtonSize{28, 24};
constexpr int kGlyphSize = 15;
constexpr int kSliderWidth = 110;

QColor whiteAt(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor defaultTint()
{
    return whiteAt(0.85);
}

// The toolbar's ground: the surface colour with a hairline along the bottom.
class ToolbarRow final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::surface());
        painter.fillRect(QRect(0, height() - 1, width(), 1), whiteAt(0.07));
    }
};

// A 1 × 16 bar with 4 px of room on either side.
class DividerBar final : public QWidget {
public:
    explicit DividerBar(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(9, 16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(4, 0, 1, 16), whiteAt(0.1));
    }
};

// The outline over the timeline while a moment card hovers over it; it
// takes no clicks and no drags.
class DropOutline final : public QWidget {
public:
    explicit DropOutline(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::accent(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4); // stroked inside the edge
    }
};

// The keyframe glyphs, drawn here: a diamond, outlined or filled.
QIcon diamondIcon(bool filled, const QColor& tint)
{
    QPixmap pixmap(kGlyphSize * 2, kGlyphSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double c = kGlyphSize / 2.0;
    const double r = kGlyphSize / 2.0 - 2;
    QPainterPath path;
    path.moveTo(c, c - r);
    path.lineTo(c + r, c);
    path.lineTo(c, c + r);
    path.lineTo(c - r, c);
    path.closeSubpath();
    if (filled)
        painter.fillPath(path, tint);
    else
        painter.strokePath(path, QPen(tint, 1.5));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

TimelinePane::TimelinePane(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Theme::black());
    setPalette(ground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new ToolbarRow(this);
    toolbar->setObjectName(QStringLiteral("timelineToolbar"));
    buildToolbar(toolbar);
    column->addWidget(toolbar);

    m_timeline = new TimelineView(this);
    m_timeline->setStore(&model.store());
    m_timeline->setPlayer(&model.playback());
    m_timeline->installEventFilter(this);
    m_timeline->viewport()->installEventFilter(this);
    m_timeline->viewport()->setAcceptDrops(true);
    connect(m_timeline, &TimelineView::scrubbed, this, &TimelinePane::scrub);
    column->addWidget(m_timeline, 1);

    m_dropOutline = new DropOutline(this);

    EditorStore& store = model.store();
    for (auto signal : {&EditorStore::undoStackChanged, &EditorStore::redoStackChanged, &EditorStore::selectionChanged,
                        &EditorStore::playheadChanged, &EditorStore::revisionChanged, &EditorStore::projectChanged,
                        &EditorStore::snappingEnabledChanged, &EditorStore::zoomChanged})
        connect(&store, signal, this, &TimelinePane::refresh);
    refresh();
}

TimelinePane::~TimelinePane() = default;

// ---- Toolbar -----------------------------------------------------------------------

void TimelinePane::buildToolbar(QWidget* toolbar)
{
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(4);

    EditorStore& store = m_model.store();
    auto on = [this](QToolButton* button, auto action) { connect(button, &QToolButton::clicked, this, action); };

    on(addButton(toolbar, Item::undo, QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo (Ctrl+Z)")),
       [&store] { store.undo(); });
    on(addButton(toolbar, Item::redo, QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo (Ctrl+Shift+Z)")),
       [&store] { store.redo(); });
    addDivider(toolbar);
    on(addButton(toolbar, Item::split, QStringLiteral("scissors"), QStringLiteral("Split at playhead (Ctrl+B)")),
       [&store] { store.splitAtPlayhead(); });
    on(addButton(toolbar, Item::trimStart, QStringLiteral("arrow.left.to.line"),
                 QStringLiteral("Trim start to playhead (Q)")),
       [this] { m_model.trimToPlayhead(TrimEdge::leading); });
    on(addButton(toolbar, Item::trimEnd, QStringLiteral("arrow.right.to.line"), QStringLiteral("Trim end to playhead (W)")),
       [this] { m_model.trimToPlayhead(TrimEdge::trailing); });
    on(addButton(toolbar, Item::duplicate, QStringLiteral("plus.square.on.square"), QStringLiteral("Duplicate (Ctrl+D)")),
       [&store] { store.duplicateSelection(); });
    on(addButton(toolbar, Item::deleteSelection, QStringLiteral("trash"), QStringLiteral("Delete (⌫)")),
       [&store] { store.deleteSelection(); });
    addDivider(toolbar);
    on(addButton(toolbar, Item::keyframe, QStringLiteral("diamond"), QStringLiteral("Add / remove keyframe (Alt+K)")),
       &TimelinePane::toggleKeyframe);
    on(addButton(toolbar, Item::saveFrame, QStringLiteral("photo"), QStringLiteral("Export current frame (Ctrl+Alt+E)")),
       [this] { m_model.saveFrame(); });
    row->addStretch(1);
    on(addButton(toolbar, Item::snapping, QStringLiteral("arrow.left.and.line.vertical.and.arrow.right"),
                 QStringLiteral("Snapping on (N)")),
       [this] { m_model.toggleSnapping(); });
    addDivider(toolbar);
    on(addButton(toolbar, Item::zoomOut, QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out (Ctrl+-)")),
       [this] { m_model.zoom(1 / 1.4); });

    m_zoomSlider = new QSlider(Qt::Horizontal, toolbar);
    m_zoomSlider->setObjectName(QStringLiteral("timelineZoomSlider"));
    m_zoomSlider->setFixedWidth(kSliderWidth);
    m_zoomSlider->setRange(0, sliderSteps);
    m_zoomSlider->setFocusPolicy(Qt::NoFocus);
    // The small slider, tinted in the secondary text colour.
    m_zoomSlider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 3px; border-radius: 1px; }"
                       "QSlider::sub-page:horizontal { background: %1; border-radius: 1px; }"
                       "QSlider::handle:horizontal { width: 10px; margin: -4px 0; border-radius: 5px; }")
            .arg(Theme::secondaryText().name()));
    connect(m_zoomSlider, &QSlider::valueChanged, this, &TimelinePane::onSliderMoved);
    row->addWidget(m_zoomSlider);

    on(addButton(toolbar, Item::zoomIn, QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in (Ctrl+=)")),
       [this] { m_model.zoom(1.4); });
    on(addButton(toolbar, Item::zoomToFit, QStringLiteral("arrow.left.and.right.square"),
                 QStringLiteral("Zoom to fit (Shift+Z)")),
       [this] { m_model.zoomToFit(); });
    addDivider(toolbar);
    on(addButton(toolbar, Item::shortcuts, QStringLiteral("keyboard"), QStringLiteral("Keyboard shortcuts (Ctrl+/)")),
       [this] { m_model.setShowsShortcuts(true); });
}

QToolButton* TimelinePane::addButton(QWidget* toolbar, Item item, const QString& symbol, const QString& help)
{
    auto* button = new QToolButton(toolbar);
    button->setFixedSize(kButtonSize);
    button->setIconSize(QSize(kGlyphSize, kGlyphSize));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setToolTip(help);
    const int index = static_cast<int>(item);
    if (m_buttons.size() <= index) {
        m_buttons.resize(index + 1);
        m_symbols.resize(index + 1);
    }
    m_buttons[index] = button;
    setButtonLook(item, symbol, defaultTint());
    toolbar->layout()->addWidget(button);
    return button;
}

void TimelinePane::addDivider(QWidget* toolbar)
{
    toolbar->layout()->addWidget(new DividerBar(toolbar));
}

QToolButton* TimelinePane::button(Item item) const
{
    return m_buttons.value(static_cast<int>(item));
}

QString TimelinePane::symbolName(Item item) const
{
    return m_symbols.value(static_cast<int>(item));
}

void TimelinePane::setButtonLook(Item item, const QString& symbol, const QColor& tint)
{
    QToolButton* target = button(item);
    const int index = static_cast<int>(item);
    const QString key = symbol + u'|' + tint.name(QColor::HexArgb);
    if (target->property("olvoLook").toString() == key)
        return;
    target->setProperty("olvoLook", key);
    m_symbols[index] = symbol;
    if (symbol.startsWith(QStringLiteral("diamond")) && !hasSymbol(symbol))
        target->setIcon(diamondIcon(symbol == QStringLiteral("diamond.fill"), tint));
    else
        target->setIcon(symbolIcon(symbol, tint));
}

void TimelinePane::refresh()
{
    const EditorStore& store = m_model.store();
    button(Item::undo)->setEnabled(!store.undoStack().isEmpty());
    button(Item::redo)->setEnabled(!store.redoStack().isEmpty());
    // Only the primary selection counts, whatever the multiple selection holds.
    button(Item::deleteSelection)->setEnabled(!store.selection().isNone());

    const bool onKeyframe = store.playheadIsOnKeyframe();
    button(Item::keyframe)->setEnabled(store.hasSelectedTransform());
    setButtonLook(Item::keyframe, onKeyframe ? QStringLiteral("diamond.fill") : QStringLiteral("diamond"),
                  onKeyframe ? Theme::accent() : defaultTint());

    const bool snapping = store.snappingEnabled();
    button(Item::snapping)->setToolTip(snapping ? QStringLiteral("Snapping on (N)") : QStringLiteral("Snapping off (N)"));
    setButtonLook(Item::snapping, symbolName(Item::snapping), snapping ? Theme::yellow() : defaultTint());

    refreshZoomSlider();
}

// ---- Zoom slider -------------------------------------------------------------------

double TimelinePane::fitZoom(double viewportWidth, double projectDuration)
{
    const double fit = std::max(100.0, viewportWidth - 80) / std::max(1.0, projectDuration) * 0.9;
    return std::clamp(fit, 0.02, 12.0);
}

void TimelinePane::refreshZoomSlider()
{
    const EditorStore& store = m_model.store();
    const double fit = fitZoom(StudioModel::timelineWidth(), store.project().duration());
    m_sliderLow = std::log(fit);
    const double high = std::log(maximumZoom);
    const double shown = std::log(std::min(maximumZoom, std::max(fit, store.zoom())));
    const int value = static_cast<int>(std::lround((shown - m_sliderLow) / (high - m_sliderLow) * sliderSteps));
    const QSignalBlocker quiet(m_zoomSlider);
    m_zoomSlider->setValue(value);
}

void TimelinePane::onSliderMoved(int value)
{
    const double high = std::log(maximumZoom);
    const double zoom = std::exp(m_sliderLow + (high - m_sliderLow) * value / sliderSteps);
    EditorStore& store = m_model.store();
    if (zoom != store.zoom())
        store.setZoom(zoom);
}

// ---- Actions -------------------------------------------------------------------------

void TimelinePane::toggleKeyframe()
{
    EditorStore& store = m_model.store();
    const std::optional<double> start = store.selectedItemStart();
    if (!start)
        return;
    store.toggleItemKeyframes(store.playheadIsOnKeyframe(), store.playhead() - *start);
}

void TimelinePane::scrub(double seconds)
{
    // The engine's player keeps one exact seek in flight and the newest
    // target waiting; any other player seeks each time.
    if (auto* engine = qobject_cast<PlaybackPreviewPlayer*>(&m_model.playback()))
        engine->controller().scrub(seconds);
    else
        m_model.playback().seek(seconds);
}

// ---- Viewport width and drops ------------------------------------------------------

void TimelinePane::noteViewportWidth()
{
    const double width = m_timeline->width();
    if (width != StudioModel::timelineWidth()) {
        StudioModel::setTimelineWidth(width);
        refreshZoomSlider();
    }
    m_dropOutline->setGeometry(m_timeline->geometry());
}

QList<QUuid> TimelinePane::droppedMoments(const QMimeData* data)
{
    if (!data || !data->hasText())
        return {};
    QStringList lines = data->text().split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return MomentDragPayload::readAll(lines);
}

void TimelinePane::setDropTargeted(bool targeted)
{
    if (m_isDropTargeted == targeted)
        return;
    m_isDropTargeted = targeted;
    m_dropOutline->setGeometry(m_timeline->geometry());
    m_dropOutline->setVisible(targeted);
    if (targeted)
        m_dropOutline->raise();
}

bool TimelinePane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_timeline) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Move)
            noteViewportWidth();
        return QWidget::eventFilter(watched, event);
    }
    if (watched != m_timeline->viewport())
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (droppedMoments(drag->mimeData()).isEmpty()) {
            drag->ignore();
            setDropTargeted(false);
        } else {
            drag->acceptProposedAction();
            setDropTargeted(true);
        }
        return true;
    }
    case QEvent::DragLeave:
        setDropTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        setDropTargeted(false);
        const QList<QUuid> ids = droppedMoments(drop->mimeData());
        if (ids.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        emit momentsDropped(ids);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace olvo
