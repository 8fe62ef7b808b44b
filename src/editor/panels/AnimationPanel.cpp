/*
 * Lets the user pick a direction, a preset and a length, and writes the chosen preset into the
 * selected clip's transform. The direction decides which preset list the tiles show and which list
 * a tile's index refers to, so the tiles are refilled whenever it changes. The length is only read
 * when a tile is clicked; moving the slider leaves the clip alone.
 */
#include "editor/panels/AnimationPanel.h"

#include "document/EditorStore.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelChoices.h"

#include <QVBoxLayout>

#include <algorithm>

namespace olvo {

AnimationPanel::AnimationPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {QStringLiteral("Select a clip to animate"), QStringLiteral("play.rectangle"), std::nullopt},
                false, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 12, 0, 0);
    // The callback uses `m_tiles`, which is created further down, so it can only run once the
    // constructor is past that point.
    m_directions = new PanelChipRow({{QStringLiteral("In"), {}}, {QStringLiteral("Out"), {}}}, 0, [this](int index) {
        m_direction = index == 0 ? AnimationPreset::Direction::entrance : AnimationPreset::Direction::exit;
        m_directions->setSelected(index);
        m_tiles->setChoices(choicesOf(presets()));
    }, this);
    column->addWidget(m_directions);
    m_tiles = new PanelTileRow(choicesOf(presets()), std::nullopt, [this](int index) { apply(index); }, this);
    column->addWidget(m_tiles);
    m_durationSlider = new PanelSlider(QStringLiteral("Duration"),
                                       {[this] { return m_duration; },
                                        [this](double seconds) {
                                            m_duration = seconds;
                                            m_durationSlider->refresh();
                                        }},
                                       0.2, 2.0, 0, &secondsFormat, this);
    column->addWidget(m_durationSlider);
    refresh();
}

const QList<AnimationPreset>& AnimationPanel::presets() const
{
    return m_direction == AnimationPreset::Direction::entrance ? AnimationPreset::entrancePresets()
                                                               : AnimationPreset::exitPresets();
}

double AnimationPanel::longestDuration(double clipDuration)
{
    // A clip of 1.2 s gives 1.2, one of 5 s gives 2. One of 0.1 s, or no clip at all, gives 0.3,
    // which keeps the top above the slider's lower bound of 0.2.
    return std::min(std::max(0.3, clipDuration), 2.0);
}

void AnimationPanel::refreshContent()
{
    const std::optional<VideoClip> clip = m_store.selectedClip();
    const double top = longestDuration(clip ? clip->timelineRange.duration : 0);
    if (top != m_durationSlider->maximum())
        m_durationSlider->setRange(0.2, top);
}

void AnimationPanel::apply(int index)
{
    const QList<AnimationPreset>& list = presets();
    if (index < 0 || index >= list.size())
        return;
    const AnimationPreset preset = list[index];
    const double duration = m_duration;
    m_store.updateSelectedClip(true, [&preset, duration](VideoClip& clip) {
        const double length = clip.timelineRange.duration;
        // The chosen length can exceed the clip: 0.6 s on a clip of 0.25 s is keyed over 0.25 s.
        preset.apply(clip.transform, std::min(length, duration), length);
    });
}

} // namespace olvo
