/*
 * Lays mouse input and painting over one format's preview, and leaves the geometry to
 * m_interaction, which works out hits, drags and snaps. Mouse events go to that object in widget
 * coordinates and it writes the results to the engine; the engine's signals then schedule a
 * repaint, so edits made elsewhere show up as well. Painting reads the scene and selection from
 * the engine, and the hovered source, boxes and guides from m_interaction. The interaction must
 * know the widget's current size, since its boxes are stored as fractions of it. A gesture runs
 * from a left press through moves to the release, with m_pressAt set for exactly that time.
 */
#include "live/sheets/SceneCanvasEditor.h"

#include "engine/Theme.h"
#include "streaming/scenes/SceneEngine.h"
#include "ui/StudioStyle.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace olvo {

namespace {

// Qt tries the families in order; the style hint steers the fallback to another fixed-width font
// when none is installed.
QFont monoFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font = studioFont(pixelSize, weight);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

// A border drawn inside `rect`.
void strokeInside(QPainter& painter, const QRectF& rect, const QPen& pen)
{
    // A pen is centred on its path, so the rectangle shrinks by half the pen's width: a 1.5 pen
    // moves each side in by 0.75 and the outer edge of the stroke lands on `rect`.
    const double half = pen.widthF() / 2;
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(half, half, -half, -half));
}

} // namespace

SceneCanvasEditor::SceneCanvasEditor(SceneEngine& scenes, LiveFormat format,
                                     std::function<void(const QUuid&)> onOpenProperties, QWidget* parent)
    : QWidget(parent)
    , m_scenes(scenes)
    , m_onOpenProperties(std::move(onOpenProperties))
    , m_interaction(scenes, format, [this](const QUuid& id) {
        // The callback may be empty. It is read through `this` at the time of the double click,
        // because the constructor's parameter has already been moved into the member.
        if (m_onOpenProperties)
            m_onOpenProperties(id);
    })
{
    // Without tracking, Qt sends moves only while a button is down, and hovering would never
    // outline a source.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    m_clock.start();
    // Gives the interaction a size before the first resize event arrives.
    m_interaction.setSize(size());
    const auto repaint = [this] { update(); };
    connect(&scenes, &SceneEngine::collectionChanged, this, repaint);
    connect(&scenes, &SceneEngine::selectedSourceIDChanged, this, repaint);
    connect(&scenes, &SceneEngine::layoutChanged, this, repaint);
}

void SceneCanvasEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_interaction.setSize(size());
}

void SceneCanvasEditor::mousePressEvent(QMouseEvent* event)
{
    // Other buttons go to the base class and start no drag, so m_pressAt stays empty for them.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressAt = event->position();
    // The press is reported as a drag of zero length, so a source is selected on the press and not
    // only on the release.
    m_interaction.dragChanged(*m_pressAt, *m_pressAt, event->modifiers().testFlag(Qt::ShiftModifier));
    update();
}

void SceneCanvasEditor::mouseMoveEvent(QMouseEvent* event)
{
    // Both conditions matter: a press this widget did not receive leaves m_pressAt empty, and a
    // release it missed leaves m_pressAt set with the button up. Either way the move counts as
    // hovering.
    if (m_pressAt && event->buttons().testFlag(Qt::LeftButton)) {
        m_interaction.dragChanged(*m_pressAt, event->position(), event->modifiers().testFlag(Qt::ShiftModifier));
    } else {
        m_interaction.hover(event->position());
    }
    update();
}

void SceneCanvasEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The travel needs the press position, so it is taken before that is cleared.
    const QPointF travel = event->position() - *m_pressAt;
    m_pressAt.reset();
    // The clock runs from construction and gives milliseconds; the interaction compares two such
    // times to recognise a double click.
    m_interaction.dragEnded(travel, m_clock.elapsed());
    update();
}

void SceneCanvasEditor::leaveEvent(QEvent* event)
{
    // No point means no source is hovered, which removes the dashed outline.
    m_interaction.hover(std::nullopt);
    update();
    QWidget::leaveEvent(event);
}

void SceneCanvasEditor::populateContextMenu(QMenu& menu)
{
    // The entries act on the selected source, not on whatever lies under the pointer.
    const std::optional<LiveSource> selected = m_scenes.selectedSource();
    if (!selected) {
        menu.addAction(tr("Click a source to select it"))->setEnabled(false);
        return;
    }
    // The actions capture the id and the format by value, since `selected` is gone by the time an
    // entry is triggered.
    const QUuid id = selected->id;
    const LiveFormat format = m_interaction.format();
    SceneEngine* scenes = &m_scenes;
    menu.addAction(tr("Properties…"), this, [this, id] {
        if (m_onOpenProperties)
            m_onOpenProperties(id);
    });
    QMenu* transform = menu.addMenu(tr("Transform"));
    transform->addAction(tr("Fit to canvas"), this,
                         [scenes, id, format] { scenes->applyTransform(SceneEngine::SourceTransform::fitCanvas, id, format); });
    transform->addAction(tr("Fill canvas"), this,
                         [scenes, id, format] { scenes->applyTransform(SceneEngine::SourceTransform::fillCanvas, id, format); });
    transform->addAction(tr("Centre"), this,
                         [scenes, id, format] { scenes->applyTransform(SceneEngine::SourceTransform::centre, id, format); });
    menu.addSeparator();
    // Negative steps go towards the front, in line with hit testing, which takes the first source
    // in the list as the topmost.
    menu.addAction(tr("Bring forward"), this, [scenes, id] { scenes->moveSource(id, -1); });
    menu.addAction(tr("Send backward"), this, [scenes, id] { scenes->moveSource(id, 1); });
    menu.addSeparator();
    // The state is captured as the menu is built, so the action always does what its label says.
    const bool locked = selected->isLocked;
    menu.addAction(locked ? tr("Unlock") : tr("Lock"), this, [scenes, id, locked] { scenes->setLocked(!locked, id); });
    // Hiding applies to this canvas's format alone. The label names that format only in a dual
    // layout, where the source may remain visible in the other one.
    QString hide = tr("Hide");
    if (m_scenes.layout().isDual)
        hide = format == LiveFormat::vertical ? tr("Hide in 9:16") : tr("Hide in 16:9");
    menu.addAction(hide, this, [scenes, id, format] { scenes->setVisible(false, id, format); });
    menu.addAction(tr("Copy"), this, [scenes, id] { scenes->copySource(id); });
    menu.addAction(tr("Paste"), this, [scenes] { scenes->pasteSources(); })
        ->setEnabled(!m_scenes.copiedSources().isEmpty());
    menu.addAction(tr("Duplicate"), this, [scenes, id] { scenes->duplicateSource(id); });
    menu.addAction(tr("Remove"), this, [scenes, id] { scenes->removeSource(id); })
        ->setProperty("destructive", true);
}

void SceneCanvasEditor::contextMenuEvent(QContextMenuEvent* event)
{
    // exec() blocks until the menu closes, so a menu on the stack outlives its use.
    QMenu menu(this);
    populateContextMenu(menu);
    menu.exec(event->globalPos());
}

void SceneCanvasEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const LiveScene& scene = m_scenes.activeScene();
    const std::optional<QUuid>& selectedID = m_scenes.selectedSourceID();
    const LiveFormat format = m_interaction.format();

    // The source under the pointer.
    if (const std::optional<QUuid>& hovered = m_interaction.hoveredID(); hovered && hovered != selectedID) {
        // The hovered id may belong to a source that has since left the scene; then nothing
        // matches and no outline is drawn.
        for (const LiveSource& source : scene.sources) {
            if (source.id != *hovered)
                continue;
            QPen pen(withAlpha(Qt::white, 0.45), 1);
            pen.setDashPattern({4, 3});
            strokeInside(painter, m_interaction.box(source), pen);
            break;
        }
    }

    // The chat sources.
    for (const LiveSource& source : scene.sources) {
        // The selected chat source is skipped because paintSelection gives it a frame and a name
        // tag of its own.
        if (source.kind != LiveSource::Kind::chat || !source.isShown(format) || source.id == selectedID)
            continue;
        const QRectF b = m_interaction.box(source);
        QPen pen(withAlpha(Theme::blue(), 0.5), 1);
        pen.setDashPattern({3, 3});
        strokeInside(painter, b, pen);
        const QFont font = monoFont(8, QFont::Bold);
        painter.setFont(font);
        painter.setPen(withAlpha(Theme::blue(), 0.8));
        const QFontMetricsF metrics(font);
        // drawText places the baseline at the given point, so the ascent is added to put the top
        // of the text 3 below the box's edge.
        painter.drawText(QPointF(b.left() + 3, b.top() + 3 + metrics.ascent()), QStringLiteral("CHAT"));
    }

    // Drawn after the other outlines so that the handles stay on top of them. Face effects get no
    // frame, just as they cannot be hit by the pointer.
    if (const std::optional<LiveSource> selected = m_scenes.selectedSource();
        selected && selected->isShown(format) && selected->kind != LiveSource::Kind::faceEffects)
        paintSelection(painter, *selected);

    // The guides on whole pixels: a line of one point never blurs over two.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Guides are fractions of the canvas: 0.5 on a width of 640 gives a line centred on 320,
    // starting at 319.5.
    const SceneCanvasInteraction::Guides& guides = m_interaction.guides();
    if (guides.x)
        painter.fillRect(QRectF(*guides.x * width() - 0.5, 0, 1, height()), Theme::yellow());
    if (guides.y)
        painter.fillRect(QRectF(0, *guides.y * height() - 0.5, width(), 1), Theme::yellow());
}

void SceneCanvasEditor::paintSelection(QPainter& painter, const LiveSource& source)
{
    // A locked source gets the muted colour and no handles, matching beginDrag, which starts no
    // resize on it.
    const QColor colour = source.isLocked ? Theme::secondaryText() : Theme::accent();
    const QRectF b = m_interaction.box(source);
    strokeInside(painter, b, QPen(colour, 1.5));
    if (!source.isLocked) {
        for (SceneCanvasInteraction::Handle handle : SceneCanvasInteraction::handles) {
            // The position is a fraction of the box. For a box at (100, 50) sized 200 by 100, the
            // right handle (1, 0.5) is centred on (300, 100), so its 8 by 8 square starts at (296,
            // 96).
            const QPointF f = SceneCanvasInteraction::handlePosition(handle);
            const QRectF square(b.left() + b.width() * f.x() - 4, b.top() + b.height() * f.y() - 4, 8, 8);
            QPainterPath path;
            path.addRoundedRect(square, 1.5, 1.5);
            painter.fillPath(path, Qt::white);
            QPainterPath inner;
            // Inset by half the pen's width, so the outline stays within the white square.
            inner.addRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
            painter.strokePath(inner, QPen(colour, 1));
        }
    }
    const QFont font = monoFont(9, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // The extra 10 and 4 are the padding, 5 at each side and 2 above and below; the text rectangle
    // further down takes off the same amounts.
    const QSizeF label(metrics.horizontalAdvance(source.name) + 10, metrics.height() + 4);
    // The tag starts 17 above the box but never above the canvas: a box at 40 puts it at 23, one
    // at 10 puts it at 0, over the frame.
    const double top = b.top() - 17 <= 0 ? 0 : b.top() - 17;
    const QRectF tag(QPointF(b.left(), top), label);
    QPainterPath path;
    path.addRoundedRect(tag, 3, 3);
    painter.fillPath(path, colour);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(tag.adjusted(5, 2, -5, -2), Qt::AlignLeft | Qt::AlignVCenter, source.name);
}

} // namespace olvo
