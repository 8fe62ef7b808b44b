/*
 * Lists the project's overlays as rows, topmost layer first, and edits them through the store.
 * Each row is a snapshot of one overlay: refreshContent throws the old rows away and builds new
 * ones, and their buttons call back into the panel with the overlay's id. Adding a video is
 * asynchronous: the picked file goes through a coroutine that may outlive the panel or the store,
 * so it holds both by QPointer and checks them after the wait. Layer order, selection and overlay
 * data live in the store; the panel keeps only its widgets.
 */
#include "editor/panels/OverlayPanel.h"

#include "document/EditorStore.h"
#include "editor/panels/PanelMediaPicker.h"
#include "editor/panels/PanelProjectEdits.h"
#include "editor/panels/PanelToggle.h"
#include "engine/Theme.h"
#include "ui/PanelPrompt.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace olvo {

namespace {

const QColor kDeleteColour = QColor::fromRgbF(1.0f, 0.4f, 0.4f);

// The row's main button: the layer symbol in blue, "Layer N" (accent when
// selected), and the overlay's length on the right; 29 px high.
class LayerButton : public QAbstractButton {
public:
    // Length and selection are fixed at construction and have no setters, because a change in the
    // store leads to a new row instead of an update.
    LayerButton(const QString& layer, const QString& duration, bool isSelected, QWidget* parent)
        : QAbstractButton(parent)
        , m_duration(duration)
        , m_selected(isSelected)
    {
        setText(layer);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(29);
    }

    const QString& duration() const { return m_duration; }
    QSize sizeHint() const override { return {140, 29}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The 14 px symbol is centred in the 29 px height, at y = 7 after integer division. The
        // text starts at x = 22, which leaves 8 px after the symbol.
        painter.drawPixmap(0, (height() - 14) / 2,
                           symbolPixmap(QStringLiteral("square.on.square"), 14, Theme::blue(), devicePixelRatioF()));
        painter.setFont(studioFont(13, QFont::Medium));
        painter.setPen(m_selected ? Theme::accent() : Theme::white());
        painter.drawText(QRect(22, 0, width() - 22, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        painter.setFont(studioFont(12));
        painter.setPen(Theme::secondaryText());
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, m_duration);
    }

private:
    QString m_duration;
    bool m_selected;
};

// A symbol-only button: a round one (34 × 34 on a raised rounded square,
// white, or faint when disabled) or the bare delete one (26 × 29).
class SymbolButton : public QAbstractButton {
public:
    enum class Look { round, bare };

    SymbolButton(const QString& symbol, const QString& accessibleName, Look look, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
        , m_look(look)
    {
        setAccessibleName(accessibleName);
        setToolTip(accessibleName);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(look == Look::round ? QSize(34, 34) : QSize(26, 29));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bare look keeps this colour whether enabled or not; only the round look replaces it
        // and fades when disabled.
        QColor tint = kDeleteColour;
        if (m_look == Look::round) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::raised());
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
            tint = isEnabled() ? Theme::white() : withAlpha(Theme::secondaryText(), 0.4);
        }
        const int size = 13;
        // Integer division centres the 13 px symbol: at 10, 10 in the round 34 × 34 button, and at
        // 6, 8 in the bare 26 × 29 one.
        painter.drawPixmap((width() - size) / 2, (height() - size) / 2,
                           symbolPixmap(m_symbol, size, tint, devicePixelRatioF()));
    }

private:
    QString m_symbol;
    Look m_look;
};

} // namespace

// Copies what it shows from the overlay and keeps just the id, so it holds no reference into the
// project. The buttons are left unconnected here; refreshContent wires them to the panel.
OverlayLayerRow::OverlayLayerRow(const OverlayClip& overlay, bool isSelected, QWidget* parent)
    : QWidget(parent)
    , m_overlayID(overlay.id)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(6);
    m_select = new LayerButton(QStringLiteral("Layer %1").arg(overlay.layer),
                               secondsFormat(overlay.video.timelineRange.duration), isSelected, this);
    // The stretch of 1 gives the spare width to the layer button, while the other three keep their
    // fixed sizes.
    row->addWidget(m_select, 1);
    m_up = new SymbolButton(QStringLiteral("chevron.up"), QStringLiteral("Bring forward"), SymbolButton::Look::round,
                            this);
    row->addWidget(m_up);
    m_down = new SymbolButton(QStringLiteral("chevron.down"), QStringLiteral("Send backward"),
                              SymbolButton::Look::round, this);
    row->addWidget(m_down);
    m_delete = new SymbolButton(QStringLiteral("trash"), QStringLiteral("Delete overlay"), SymbolButton::Look::bare,
                                this);
    row->addWidget(m_delete);
}

QString OverlayLayerRow::layerText() const
{
    return m_select->text();
}

QString OverlayLayerRow::durationText() const
{
    // The constructor stores a LayerButton in m_select, which makes the static cast valid. The
    // class has no Q_OBJECT macro, so qobject_cast is not available for it.
    return static_cast<LayerButton*>(m_select)->duration();
}

OverlayPanel::OverlayPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {}, true, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(14);
    m_add = new PanelPickButton(QStringLiteral("plus"), QStringLiteral("Add overlay video"), this);
    connect(m_add, &QAbstractButton::clicked, this, &OverlayPanel::chooseOverlay);
    column->addWidget(m_add);
    m_failure = makeTextLabel(QString(), studioFont(11), kDeleteColour, this);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_failure->setContentsMargins(16, 0, 16, 0);
    // Stays hidden until setFailure receives a non-empty text, so it takes no room in the column.
    m_failure->hide();
    column->addWidget(m_failure);
    m_empty = new PanelPrompt(QStringLiteral("Overlays sit above the main track\nand can be moved, scaled and masked"),
                              QStringLiteral("square.on.square"), this);
    column->addWidget(m_empty);
    m_list = new QWidget(this);
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(14);
    column->addWidget(m_list);
    // Needs m_empty and m_list to exist, as refreshContent uses both, so it ends the constructor.
    refresh();
}

// Sorts a copy, leaving the project's own order alone. Layers 1, 3, 2 come out as 3, 2, 1, and
// overlays on the same layer keep their project order because the sort is stable.
QList<OverlayClip> OverlayPanel::sortedByLayer(const Project& project)
{
    QList<OverlayClip> sorted = project.overlays;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const OverlayClip& a, const OverlayClip& b) { return a.layer > b.layer; });
    return sorted;
}

// A cancelled choice gives no URL and changes nothing. The returned task is dropped on purpose: a
// QCoro task starts at once and runs on without its handle.
void OverlayPanel::chooseOverlay()
{
    const std::optional<QUrl> url = PanelMediaPicker::choose(QStringLiteral("Add Overlay Video"));
    if (url)
        addOverlay(*url);
}

QCoro::Task<> OverlayPanel::addOverlay(QUrl url)
{
    // Clears the message of an earlier attempt before the new import starts.
    setFailure({});
    return run(QPointer<OverlayPanel>(this), QPointer<EditorStore>(&m_store), std::move(url));
}

// Takes its arguments by value so that they live in the coroutine frame across the wait. After the
// co_await, panel and store are checked separately, since either may have been destroyed
// meanwhile.
QCoro::Task<> OverlayPanel::run(QPointer<OverlayPanel> panel, QPointer<EditorStore> store, QUrl url)
{
    const MediaPickOutcome outcome = co_await PanelMediaPicker::import(std::move(url));
    // Does not depend on the panel: if it was closed during the import, the overlay is still added
    // as long as the store exists.
    if (outcome.media && store) {
        // The playhead of the moment the media arrived, not of the pick.
        const OverlayClip overlay =
            makeOverlay(store->project(), outcome.media->assetID, store->playhead(), outcome.media->duration);
        store->mutate([&overlay](Project& project) { appendOverlay(project, overlay); });
        // Selected after the mutation, so the selection names an overlay that is already in the
        // project.
        store->setSelection(Selection::overlay(overlay.id));
    }
    if (!panel)
        co_return;
    // With no failure the text is empty, which hides the label. The signal below is emitted after
    // success and failure alike, but not when the panel is gone.
    panel->setFailure(outcome.failure.value_or(QString()));
    emit panel->addFinished();
}

void OverlayPanel::select(const QUuid& overlayID)
{
    m_store.setSelection(Selection::overlay(overlayID));
}

void OverlayPanel::moveLayer(const QUuid& overlayID, bool up)
{
    m_store.mutate([&overlayID, up](Project& project) { moveOverlayLayer(project, overlayID, up); });
}

void OverlayPanel::remove(const QUuid& overlayID)
{
    m_store.mutate([&overlayID](Project& project) { removeOverlays(project, overlayID); });
    // Clears the selection only if it named the removed overlay; a selection of anything else
    // survives.
    if (m_store.selection() == Selection::overlay(overlayID))
        m_store.setSelection(Selection());
}

void OverlayPanel::setFailure(const QString& failure)
{
    m_failure->setText(failure);
    m_failure->setVisible(!failure.isEmpty());
}

// Rebuilds the whole list instead of patching it, so order, labels, selection and enabled buttons
// come from one reading of the store.
void OverlayPanel::refreshContent()
{
    const QList<OverlayClip> overlays = sortedByLayer(m_store.project());
    m_empty->setVisible(overlays.isEmpty());
    // A row's own click may be what changed the store: rows go once it returns.
    for (OverlayLayerRow* row : std::as_const(m_rows)) {
        // Hidden and taken out of the layout at once, because deleteLater leaves the old row alive
        // for a while and it would otherwise appear beside its replacement.
        row->hide();
        m_list->layout()->removeWidget(row);
        row->deleteLater();
    }
    m_rows.clear();
    for (qsizetype i = 0; i < overlays.size(); ++i) {
        // Copied so the lambdas can capture it by value; the overlays list is local and gone
        // before any click.
        const QUuid id = overlays[i].id;
        auto* row = new OverlayLayerRow(overlays[i], m_store.selection() == Selection::overlay(id), m_list);
        // Rows run from the top layer down, so the first cannot go up and the last cannot go down.
        // With three overlays, only the middle row has both buttons enabled; a single overlay has
        // neither.
        row->upButton()->setEnabled(i > 0);
        row->downButton()->setEnabled(i < overlays.size() - 1);
        connect(row->selectButton(), &QAbstractButton::clicked, this, [this, id] { select(id); });
        connect(row->upButton(), &QAbstractButton::clicked, this, [this, id] { moveLayer(id, true); });
        connect(row->downButton(), &QAbstractButton::clicked, this, [this, id] { moveLayer(id, false); });
        connect(row->deleteButton(), &QAbstractButton::clicked, this, [this, id] { remove(id); });
        m_list->layout()->addWidget(row);
        // A child created under a parent that is already visible starts hidden, so it is shown
        // explicitly.
        row->show();
        m_rows.append(row);
    }
    m_list->setVisible(!overlays.isEmpty());
}

} // namespace olvo
