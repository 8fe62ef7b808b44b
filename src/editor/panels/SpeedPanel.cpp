/*
 * Turns input on the speed controls into project edits and shows the selected clip's speed.
 * Presets and ramps go through the store's mutate, while slider input becomes live edits bracketed
 * by the start and end of a drag. The panel keeps no copy of the speed: refreshContent reads the
 * clip from the store, remembers its id for the edit methods and sets the widgets from it. The
 * slider works in log2 of the speed, so its steps are converted to and from the range -2 to 3.
 */
#include "editor/panels/SpeedPanel.h"

#include "document/EditorStore.h"
#include "editor/panels/PanelChoiceRow.h"
#include "engine/Theme.h"
#include "ui/PanelPrompt.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace olvo {

namespace {

const QString kSpeedPrompt = QStringLiteral("Select a clip to change its speed");
const QString kPromptSymbol = QStringLiteral("gauge.with.needle");

} // namespace

SpeedPanel::SpeedPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {kSpeedPrompt, kPromptSymbol, std::nullopt}, false, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(16);

    m_modes = new PanelChipRow({{QStringLiteral("Normal"), {}}, {QStringLiteral("Curve"), {}}}, 0,
                               [this](int index) { setMode(index == 0 ? Mode::normal : Mode::curve); }, this);
    column->addWidget(m_modes);

    m_normal = new QWidget(this);
    QVBoxLayout* normal = makePanelColumn(m_normal, 14);
    m_readout = makeTextLabel(QString(), studioMonospacedDigitFont(12, QFont::DemiBold), Theme::white(), m_normal);
    m_readout->setAlignment(Qt::AlignCenter);
    normal->addWidget(m_readout);
    QList<PanelChoice> presetChoices;
    for (double speed : presets())
        presetChoices.append({presetLabel(speed), {}});
    m_presets = new PanelChipRow(presetChoices, std::nullopt,
                                 [this](int index) { applyPreset(presets()[index]); }, m_normal);
    normal->addWidget(m_presets);
    m_slider = new PanelSliderTrack(m_normal);
    m_slider->setStyleSheet(QStringLiteral("QSlider::sub-page:horizontal { background: %1; }").arg(Theme::accent().name()));
    auto* sliderRow = new QHBoxLayout;
    sliderRow->setContentsMargins(16, 0, 16, 0);
    sliderRow->addWidget(m_slider);
    normal->addLayout(sliderRow);
    const std::function<void(bool)> editing = checkpointOnEditStart(store);
    // The checkpoint has to come before the first value is applied, or undo would return to a
    // speed the drag had already changed.
    connect(m_slider, &PanelSliderTrack::dragStarted, this, [this, editing](std::optional<int> step) {
        editing(true);
        if (step)
            setSliderValue(sliderValueAt(*step));
    });
    connect(m_slider, &PanelSliderTrack::dragMoved, this, [this](int step) {
        if (step != m_slider->value())
            setSliderValue(sliderValueAt(step));
    });
    // refreshContent leaves a held slider alone, so a refresh after the drag brings the handle in
    // line with the stored speed.
    connect(m_slider, &PanelSliderTrack::dragEnded, this, [this, editing] {
        editing(false);
        refresh();
    });
    column->addWidget(m_normal);

    m_curve = new QWidget(this);
    QVBoxLayout* curve = makePanelColumn(m_curve, 12);
    QLabel* explanation = makeTextLabel(QStringLiteral("Splits the clip into segments at varying speeds"),
                                        studioFont(12), Theme::secondaryText(), m_curve);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setWordWrap(true);
    curve->addWidget(explanation);
    QList<PanelChoice> ramps;
    for (SpeedRamp ramp : allCases<SpeedRamp>())
        ramps.append({speedRampTitle(ramp), speedRampSystemImage(ramp)});
    m_ramps = new PanelTileRow(ramps, std::nullopt,
                               [this](int index) { applyRamp(allCases<SpeedRamp>()[std::size_t(index)]); }, m_curve);
    curve->addWidget(m_ramps);
    column->addWidget(m_curve);

    m_mainTrackPrompt = new PanelPrompt(kSpeedPrompt, kPromptSymbol, this);
    column->addWidget(m_mainTrackPrompt);
    refresh();
}

const QList<double>& SpeedPanel::presets()
{
    static const QList<double> list{0.25, 0.5, 1, 2, 4, 8};
    return list;
}

QString SpeedPanel::presetLabel(double speed)
{
    if (speed == 1)
        return QStringLiteral("1x");
    return QString::asprintf("%gx", speed);
}

std::optional<int> SpeedPanel::selectedPreset(double speed)
{
    for (int i = 0; i < presets().size(); ++i) {
        if (std::fabs(presets()[i] - speed) < 0.01)
            return i;
    }
    return std::nullopt;
}

QString SpeedPanel::readout(double speed, double duration)
{
    return QString::asprintf("%.2fx  \u00b7  %.1fs", speed, duration);
}

void SpeedPanel::setMode(Mode mode)
{
    m_mode = mode;
    refresh();
}

// An overlay fails the kind test although refreshContent still shows its speed. The edit methods
// check this themselves and do not rely on the widgets being disabled.
bool SpeedPanel::canEdit() const
{
    return m_store.selection().kind() == Selection::Kind::videoClip && m_store.selectedClip().has_value();
}

void SpeedPanel::applyPreset(double speed)
{
    if (!canEdit())
        return;
    // The copied id keeps the edit on this clip even if a refresh rewrites m_clipID.
    const QUuid id = m_clipID;
    m_store.mutate([id, speed](Project& project) { setClipSpeed(project, id, speed); });
}

void SpeedPanel::setSliderValue(double value)
{
    // NaN would pass through std::clamp unchanged, so it is rejected first. A value of 1 gives 2x;
    // 5 is clamped to 3 and gives 8x.
    if (!canEdit() || !std::isfinite(value))
        return;
    Project project = m_store.project();
    setClipSpeed(project, m_clipID, std::exp2(std::clamp(value, kSliderMinimum, kSliderMaximum)));
    if (project != m_store.project())
        m_store.applyLiveEdit(std::move(project));
}

void SpeedPanel::applyRamp(SpeedRamp ramp)
{
    const QList<SpeedRampSegment> segments = speedRampSegments(ramp);
    if (!canEdit() || segments.isEmpty())
        return;
    const QUuid id = m_clipID;
    // The lambda borrows the segment list, so it must run before this method returns. Each segment
    // gets a new id, which leaves m_clipID stale until the next refresh.
    m_store.mutate([id, &segments](Project& project) { applySpeedRamp(project, id, segments); });
}

double SpeedPanel::sliderValue() const
{
    return sliderValueAt(m_slider->value());
}

// Equal steps multiply the speed by equal factors: step 0 gives -2 (0.25x), and halfway gives 0.5,
// about 1.41x.
double SpeedPanel::sliderValueAt(int step) const
{
    return kSliderMinimum + (kSliderMaximum - kSliderMinimum) * double(step) / PanelSliderTrack::kSteps;
}

// Inverse of sliderValueAt, rounded to the nearest step. 1x is value 0 and lands at 2/5 of the
// track; 16x is value 4 and stops at the right end.
int SpeedPanel::sliderStepFor(double value) const
{
    if (!std::isfinite(value))
        return 0;
    const double fraction = std::clamp((value - kSliderMinimum) / (kSliderMaximum - kSliderMinimum), 0.0, 1.0);
    return int(std::lround(fraction * PanelSliderTrack::kSteps));
}

void SpeedPanel::refreshContent()
{
    const std::optional<VideoClip> clip = m_store.selectedClip();
    m_clipID = clip ? clip->id : QUuid();
    const bool editable = canEdit();

    m_modes->setSelected(m_mode == Mode::normal ? 0 : 1);
    m_normal->setVisible(m_mode == Mode::normal);
    m_curve->setVisible(m_mode == Mode::curve);
    const double speed = clip ? clip->speed : 1;
    m_readout->setText(readout(speed, clip ? clip->timelineRange.duration : 0));
    m_presets->setSelected(selectedPreset(speed));
    if (!m_slider->isSliderDown()) {
        // Signals are blocked so that matching the handle to the clip is not reported as a value
        // change.
        const QSignalBlocker blocker(m_slider);
        // log2 has no finite result for zero or less, so such a speed puts the handle at the left
        // end.
        m_slider->setValue(sliderStepFor(speed > 0 ? std::log2(speed) : kSliderMinimum));
    }
    for (QWidget* control : {static_cast<QWidget*>(m_presets), static_cast<QWidget*>(m_slider),
                             static_cast<QWidget*>(m_ramps)}) {
        control->setEnabled(editable);
        // Dimmed while it cannot act.
        if (editable) {
            control->setGraphicsEffect(nullptr);
        } else if (!control->graphicsEffect()) {
            // The widget owns the effect, and one already in place is kept across refreshes.
            auto* dim = new QGraphicsOpacityEffect(control);
            dim->setOpacity(0.4);
            control->setGraphicsEffect(dim);
        }
    }
    m_mainTrackPrompt->setVisible(!editable);
}

} // namespace olvo
