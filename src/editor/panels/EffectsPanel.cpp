/*
 * Offers one-tap edits of the selected clip and, under a second chip, the sticker tools. An effect
 * is a function that writes fixed values into a VideoClip; a tile hands it to the store, which
 * applies it to the selected clip. Nothing records which effect was applied, so effects can pile
 * up and removeEffects resets the fields instead of undoing a step. setSection holds the current
 * section and refreshContent turns it, with the store's selection, into what is visible.
 */
#include "editor/panels/EffectsPanel.h"

#include "document/EditorStore.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/workspace/ToolPanelSlot.h"
#include "ui/PanelPrompt.h"

#include <QVBoxLayout>

#include <numbers>

namespace olvo {

namespace {

template <typename T>
Keyframe<T> key(double time, T value, Easing easing)
{
    // A keyframe gets a fresh id at each call, so applying an effect twice does not produce two
    // keyframes with the same id.
    return Keyframe<T>{QUuid::createUuid(), time, value, easing};
}

// Shake: a small jolt every 0.06 s over the whole clip, alternating in sign.
QList<Keyframe<Point>> shakeKeys(double length)
{
    constexpr double step = 0.06;
    QList<Keyframe<Point>> keys;
    // Times are multiplied from i, not summed, so they do not drift. The 1e-9 keeps rounding from
    // adding a key at the very end: a clip of 0.12 s gets keys at 0 and 0.06 but none at 0.12. A
    // length of zero or less gives no keys.
    for (int i = 0; length > 0 && i * step < length - 1e-9; ++i) {
        const double sign = i % 2 == 0 ? 1 : -1;
        keys.append(key(i * step, Point{0.012 * sign, -0.008 * sign}, Easing::linear));
    }
    return keys;
}

void setColours(VideoClip& clip, std::initializer_list<std::pair<AnimatedNumber ColorAdjustments::*, double>> values)
{
    // Only the base of the listed fields changes; their keyframes and the other fields stay.
    // Dreamy after Glow therefore overwrites saturation and fade but leaves Glow's brightness of
    // 0.12.
    for (const auto& [field, value] : values)
        (clip.color.*field).base = value;
}

QList<EffectsPanel::Effect> makeEffects()
{
    using C = ColorAdjustments;
    // The order here is the order of the tiles, and a tile's index is used to look its effect up
    // again.
    return {
        {QStringLiteral("glow"), QStringLiteral("Glow"), QStringLiteral("sun.max"),
         [](VideoClip& clip) { setColours(clip, {{&C::brightness, 0.12}, {&C::saturation, 0.2}, {&C::fade, 0.08}}); }},
        {QStringLiteral("dreamy"), QStringLiteral("Dreamy"), QStringLiteral("cloud"),
         [](VideoClip& clip) {
             setColours(clip, {{&C::fade, 0.18}, {&C::saturation, -0.15}, {&C::temperature, 0.15}});
         }},
        {QStringLiteral("vhs"), QStringLiteral("VHS"), QStringLiteral("tv"),
         [](VideoClip& clip) {
             setColours(clip, {{&C::saturation, 0.3}, {&C::contrast, -0.15}, {&C::fade, 0.15}, {&C::vignette, 0.4}});
         }},
        {QStringLiteral("cinema"), QStringLiteral("Cinema"), QStringLiteral("film"),
         [](VideoClip& clip) {
             setColours(clip,
                        {{&C::contrast, 0.22}, {&C::saturation, -0.1}, {&C::temperature, -0.12}, {&C::vignette, 0.35}});
         }},
        {QStringLiteral("pulse"), QStringLiteral("Pulse"), QStringLiteral("waveform.path"),
         [](VideoClip& clip) {
             // Keyframe times count from the clip's start, so d is its end. A clip of 4 s gets
             // keys at 0, 1, 2, 3 and 4 s, bright at 1 and 3. Assigning the list drops the
             // brightness keyframes that were there.
             const double d = clip.timelineRange.duration;
             clip.color.brightness.keyframes = {key(0.0, 0.0, Easing::linear), key(0.25 * d, 0.22, Easing::linear),
                                                key(0.5 * d, 0.0, Easing::linear), key(0.75 * d, 0.22, Easing::linear),
                                                key(d, 0.0, Easing::linear)};
         }},
        {QStringLiteral("zoomPunch"), QStringLiteral("Punch"), QStringLiteral("plus.magnifyingglass"),
         [](VideoClip& clip) {
             const double d = clip.timelineRange.duration;
             // The punch takes half a second at most and shrinks to fit a shorter clip: in 2 s the
             // peak is at 0.25 and the end at 0.5, in 0.4 s they are at 0.2 and 0.4. The peak thus
             // stays halfway and the keys stay in order.
             clip.transform.scale.keyframes = {key(0.0, 1.0, Easing::linear),
                                               key(std::min(0.5 * d, 0.25), 1.25, Easing::easeOut),
                                               key(std::min(d, 0.5), 1.0, Easing::easeInOut)};
         }},
        {QStringLiteral("shake"), QStringLiteral("Shake"), QStringLiteral("waveform"),
         [](VideoClip& clip) {
             clip.transform.position.keyframes = shakeKeys(clip.timelineRange.duration);
             clip.transform.scale.base = 1.05;
         }},
        {QStringLiteral("spinIn"), QStringLiteral("Spin"), QStringLiteral("arrow.clockwise"),
         [](VideoClip& clip) {
             // The turn from −30° to level and the zoom from 1.4 to 1 share this end, so they land
             // together. A clip shorter than 0.8 s finishes the move at its own end.
             const double end = std::min(clip.timelineRange.duration, 0.8);
             clip.transform.rotation.keyframes = {key(0.0, -std::numbers::pi / 6, Easing::easeOut),
                                                  key(end, 0.0, Easing::linear)};
             clip.transform.scale.keyframes = {key(0.0, 1.4, Easing::easeOut), key(end, 1.0, Easing::linear)};
         }},
    };
}

} // namespace

EffectsPanel::EffectsPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {QStringLiteral("Select a clip to add an effect"), QStringLiteral("sparkles"), std::nullopt},
                false, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 10, 0, 0);
    QList<PanelChoice> sectionChoices;
    for (Section section : allCases<Section>())
        sectionChoices.append({rawValue(section), {}});
    // Chips are made in the order of allCases, which lets the callback turn a chip's index
    // straight back into a section.
    m_sections = new PanelChipRow(sectionChoices, 0, [this](int index) {
        setSection(allCases<Section>()[std::size_t(index)]);
    }, this);
    column->addWidget(m_sections);

    m_clipPrompt = new PanelPrompt(QStringLiteral("Select a clip to add an effect"), QStringLiteral("sparkles"), this);
    column->addWidget(m_clipPrompt);

    m_videoEffects = new QWidget(this);
    auto* effectsColumn = new QVBoxLayout(m_videoEffects);
    effectsColumn->setContentsMargins(0, 0, 0, 0);
    effectsColumn->setSpacing(16);
    QList<PanelChoice> effectChoices;
    for (const Effect& effect : effects())
        effectChoices.append({effect.name, effect.systemImage});
    // No tile starts selected, because a tile is an action and not a state of the clip.
    m_tiles = new PanelTileRow(effectChoices, std::nullopt, [this](int index) {
        m_store.updateSelectedClip(true, effects()[index].apply);
    }, m_videoEffects);
    effectsColumn->addWidget(m_tiles);
    m_remove = new PanelActionButton(QStringLiteral("Remove effects"), QStringLiteral("arrow.counterclockwise"), false,
                                     [this] { m_store.updateSelectedClip(true, &EffectsPanel::removeEffects); },
                                     m_videoEffects);
    effectsColumn->addWidget(m_remove);
    column->addWidget(m_videoEffects);
    // This comes last because refreshContent uses the prompt and the effects widget made above.
    refresh();
}

const QList<EffectsPanel::Effect>& EffectsPanel::effects()
{
    static const QList<Effect> catalogue = makeEffects();
    return catalogue;
}

void EffectsPanel::removeEffects(VideoClip& clip)
{
    // The colour is replaced whole, so adjustments made outside this panel go too, and so do the
    // keyframes Pulse put on brightness.
    clip.color = ColorAdjustments{};
    clip.transform.opacity.keyframes.clear();
    clip.transform.scale.keyframes.clear();
    clip.transform.position.keyframes.clear();
    clip.transform.rotation.keyframes.clear();
    // Shake enlarges the clip a little to hide its moving edges.
    clip.transform.scale.base = 1;
}

bool EffectsPanel::hasSubject() const
{
    // The chips always show; the section chooses what goes under them.
    return true;
}

void EffectsPanel::refreshContent()
{
    const bool hasClip = m_store.selectedClip().has_value();
    const bool video = m_section == Section::video;
    // In the video section exactly one of the prompt and the tiles shows, depending on whether a
    // clip is selected; in the stickers section neither does.
    m_clipPrompt->setVisible(video && !hasClip);
    m_videoEffects->setVisible(video && hasClip);
    if (m_stickers)
        m_stickers->setVisible(!video);
}

void EffectsPanel::setSection(Section section)
{
    m_section = section;
    // The enum's value serves as the chip index, so the enumerators must stay in the order of
    // EnumCases.
    m_sections->setSelected(static_cast<int>(section));
    // The slot is made when stickers are first chosen and kept from then on; refreshContent merely
    // hides it. It has to exist before the refresh below, which sets its visibility.
    if (section == Section::stickers && !m_stickers) {
        m_stickers = new ToolPanelSlot(m_store, EditorTool::stickers, this);
        contentColumn()->addWidget(m_stickers);
    }
    refresh();
}

void EffectsPanel::showEvent(QShowEvent* event)
{
    ToolPanelBase::showEvent(event);
    // This turns the panel to stickers but not back: with another selection, the section last used
    // remains.
    if (m_store.selection().kind() == Selection::Kind::sticker && m_section != Section::stickers)
        setSection(Section::stickers);
}

} // namespace olvo
