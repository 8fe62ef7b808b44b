/*
 * Keeps a column of controls in step with the masking and chroma key settings of the store's
 * selected clip. The widgets are built once in the constructor; after that, data moves in a loop:
 * a control's callback edits the clip through updateSelectedClip, and refreshContent reads the
 * clip back and sets the controls to match. The panel holds no copy of the settings, so the store
 * remains the one source. One-shot edits pass true to updateSelectedClip, while the chroma sliders
 * pass false and leave the undo checkpoint to the start of the drag.
 */
#include "editor/panels/MaskPanel.h"

#include "document/EditorStore.h"
#include "editor/panels/CropPanel.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelColorRow.h"
#include "editor/panels/PanelToggle.h"
#include "engine/Theme.h"

#include <QFrame>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <numbers>

namespace olvo {

namespace {

// The values the chroma controls show while no clip is selected.
const ChromaKey kDefaultChroma;

} // namespace

// Sections are added top to bottom in display order. The mask and chroma controls each sit in a
// container of their own, so refreshContent can hide a whole group with one setVisible call.
MaskPanel::MaskPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {QStringLiteral("Select a clip to mask"), QStringLiteral("circle.lefthalf.filled"), 236},
                    true, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(14);

    m_background = new PanelToggle(QStringLiteral("person.and.background.dotted"), QStringLiteral("Remove background"),
                                   10, this);
    connect(m_background, &QAbstractButton::toggled, this, &MaskPanel::setRemoveBackground);
    column->addWidget(m_background);

    QList<PanelChoice> shapes;
    for (MaskShape shape : allCases<MaskShape>())
        shapes.append({label(shape), systemImage(shape)});
    // The tiles report a position, not a shape. The list above is filled in allCases order, so the
    // same index finds the shape again, and refreshContent goes the other way with caseIndex.
    // Reordering or filtering the tiles would break both directions.
    m_shapes = new PanelTileRow(shapes, std::nullopt,
                                [this](int index) { selectShape(allCases<MaskShape>()[std::size_t(index)]); }, this);
    column->addWidget(m_shapes);

    m_maskControls = new QWidget(this);
    QVBoxLayout* mask = makePanelColumn(m_maskControls, 14);
    m_feather = new ClipPropertySlider(store, ClipProperty::maskFeather, QStringLiteral("Feather"), 0, 0.5, 0,
                                       &PanelSlider::percentFormat, m_maskControls);
    m_feather->setKeyframeToggle([this] { toggleMaskKeyframe(ClipProperty::maskFeather); });
    mask->addWidget(m_feather);
    // The range of -pi to pi is one full turn in radians with zero, the default, in the middle.
    // Feather above starts at its minimum instead.
    m_rotation = new ClipPropertySlider(store, ClipProperty::maskRotation, QStringLiteral("Rotation"),
                                        -std::numbers::pi, std::numbers::pi, 0, &CropPanel::rotationFormat,
                                        m_maskControls);
    m_rotation->setKeyframeToggle([this] { toggleMaskKeyframe(ClipProperty::maskRotation); });
    mask->addWidget(m_rotation);
    m_invert = new PanelActionButton(QStringLiteral("Invert"), QStringLiteral("circle.righthalf.filled"), false,
                                     [this] { toggleInvert(); }, m_maskControls);
    mask->addWidget(m_invert);
    column->addWidget(m_maskControls);

    auto* chromaSection = new QWidget(this);
    QVBoxLayout* chroma = makePanelColumn(chromaSection, 14);
    auto* divider = new QFrame(chromaSection);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; margin: 0 16px;").arg(Theme::raised().name()));
    chroma->addWidget(divider);
    m_chroma = new PanelToggle(QStringLiteral("paintpalette"), QStringLiteral("Chroma key"), 10, chromaSection);
    connect(m_chroma, &QAbstractButton::toggled, this, &MaskPanel::setChromaKeyEnabled);
    chroma->addWidget(m_chroma);

    m_chromaControls = new QWidget(chromaSection);
    // This layout must be installed before the addChromaSlider calls below, since they append to
    // m_chromaControls through its layout().
    QVBoxLayout* keyed = makePanelColumn(m_chromaControls, 14);
    m_keyColors = new PanelColorRow(ChromaKey::swatches(), kDefaultChroma.colorHex,
                                    [this](const QString& hex) { selectKeyColor(hex); }, m_chromaControls);
    keyed->addWidget(m_keyColors);
    m_tolerance = addChromaSlider(QStringLiteral("Tolerance"), 0.01, 0.6, &ChromaKey::tolerance, &toleranceFormat);
    m_softness = addChromaSlider(QStringLiteral("Softness"), 0, 0.3, &ChromaKey::softness, &softnessFormat);
    m_spill = addChromaSlider(QStringLiteral("Spill"), 0, 1, &ChromaKey::spill, &spillFormat);
    chroma->addWidget(m_chromaControls);
    column->addWidget(chromaSection);
    // Comes last because refreshContent dereferences every control made above. It also has to run
    // from this constructor: a virtual call made while the base is being constructed would not
    // reach this class.
    refresh();
}

// Builds one slider bound to a single ChromaKey number. The pointer to member picks the field, so
// tolerance, softness and spill share the same reading and writing code.
PanelSlider* MaskPanel::addChromaSlider(const QString& title, double minimum, double maximum,
                                        double ChromaKey::*field, PanelSlider::Format format)
{
    // The clip is looked up again at each read, so the slider follows a change of selection. With
    // no clip it shows the default chroma value of the same field.
    auto get = [this, field] {
        const std::optional<VideoClip> clip = m_store.selectedClip();
        return clip ? clip->chromaKey.*field : kDefaultChroma.*field;
    };
    auto set = [this, field](double value) {
        // A drag calls this many times, so no single write counts as a separate undo step. The
        // checkpoint is tied to the start of the edit through setEditingChanged below.
        m_store.updateSelectedClip(false, [field, value](VideoClip& clip) { clip.chromaKey.*field = value; });
    };
    auto* slider = new PanelSlider(title, {get, set}, minimum, maximum, 0, std::move(format), m_chromaControls);
    slider->setEditingChanged(checkpointOnEditStart(m_store));
    m_chromaControls->layout()->addWidget(slider);
    return slider;
}

QString MaskPanel::label(MaskShape shape)
{
    switch (shape) {
    case MaskShape::none: return QStringLiteral("None");
    case MaskShape::linear: return QStringLiteral("Linear");
    case MaskShape::mirror: return QStringLiteral("Mirror");
    case MaskShape::circle: return QStringLiteral("Circle");
    case MaskShape::rectangle: return QStringLiteral("Rect");
    case MaskShape::heart: return QStringLiteral("Heart");
    case MaskShape::star: return QStringLiteral("Star");
    }
    // Reached only by a value outside the listed enumerators. Without a default case, compilers
    // can warn when a new shape is added and not handled here.
    return {};
}

QString MaskPanel::systemImage(MaskShape shape)
{
    switch (shape) {
    case MaskShape::none: return QStringLiteral("nosign");
    case MaskShape::linear: return QStringLiteral("rectangle.split.1x2");
    case MaskShape::mirror: return QStringLiteral("rectangle.split.3x1");
    case MaskShape::circle: return QStringLiteral("circle");
    case MaskShape::rectangle: return QStringLiteral("rectangle");
    case MaskShape::heart: return QStringLiteral("heart");
    case MaskShape::star: return QStringLiteral("star");
    }
    return {};
}

QString MaskPanel::toleranceFormat(double value)
{
    // The divisor is the maximum given to the tolerance slider, and the two must change together.
    // A value of 0.3 shows as 50%, and the slider's minimum of 0.01 shows as 2%, not zero.
    return QString::asprintf("%.0f%%", value / 0.6 * 100);
}

QString MaskPanel::softnessFormat(double value)
{
    // Tied to the softness slider's maximum of 0.3 in the same way: 0.15 shows as 50%.
    return QString::asprintf("%.0f%%", value / 0.3 * 100);
}

QString MaskPanel::spillFormat(double value)
{
    // Spill already runs from 0 to 1, so 0.25 shows as 25% with no scaling by a maximum.
    return QString::asprintf("%.0f%%", value * 100);
}

void MaskPanel::selectShape(MaskShape shape)
{
    m_store.updateSelectedClip(true, [shape](VideoClip& clip) { clip.mask.shape = shape; });
}

void MaskPanel::toggleInvert()
{
    m_store.updateSelectedClip(true, [](VideoClip& clip) { clip.mask.inverted = !clip.mask.inverted; });
}

void MaskPanel::toggleMaskKeyframe(ClipProperty property)
{
    toggleSelectedClipKeyframe(m_store, property);
}

void MaskPanel::setRemoveBackground(bool on)
{
    m_store.updateSelectedClip(true, [on](VideoClip& clip) { clip.removeBackground = on; });
}

void MaskPanel::setChromaKeyEnabled(bool on)
{
    m_store.updateSelectedClip(true, [on](VideoClip& clip) { clip.chromaKey.isEnabled = on; });
}

void MaskPanel::selectKeyColor(const QString& hex)
{
    m_store.updateSelectedClip(true, [&hex](VideoClip& clip) { clip.chromaKey.colorHex = hex; });
}

void MaskPanel::refreshContent()
{
    const std::optional<VideoClip> clip = m_store.selectedClip();
    {
        // setChecked emits toggled when the state changes, and toggled is connected to the setters
        // that edit the clip. Without the blockers, merely selecting another clip could write to
        // the store in the middle of a refresh.
        const QSignalBlocker blockBackground(m_background);
        const QSignalBlocker blockChroma(m_chroma);
        m_background->setChecked(clip && clip->removeBackground);
        m_chroma->setChecked(clip && clip->chromaKey.isEnabled);
    }
    m_background->update();
    m_chroma->update();
    // No selected clip counts as shape none, which selects that tile and hides feather, rotation
    // and invert together.
    const MaskShape shape = clip ? clip->mask.shape : MaskShape::none;
    m_shapes->setSelected(caseIndex(shape));
    m_maskControls->setVisible(shape != MaskShape::none);
    m_feather->refreshFromStore();
    m_rotation->refreshFromStore();
    m_invert->setText(clip && clip->mask.inverted ? QStringLiteral("Uninvert") : QStringLiteral("Invert"));

    // The key controls appear only when a clip is selected and its key is on. They are still
    // refreshed below while hidden, so they hold current values when shown.
    m_chromaControls->setVisible(clip && clip->chromaKey.isEnabled);
    m_keyColors->setSelected(clip ? clip->chromaKey.colorHex : kDefaultChroma.colorHex);
    m_tolerance->refresh();
    m_softness->refresh();
    m_spill->refresh();
}

} // namespace olvo
