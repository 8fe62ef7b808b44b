/*
 * Edits the transition into the selected clip through a row of kind tiles and a duration slider. A
 * tile click or slider step writes to the store, and the store's change signals bring the panel
 * back through `refreshContent`, which reads the clip again. The widgets hold no copy of the
 * transition, so undo and outside edits show up the same way. A prompt takes the place of both
 * controls when the clip has none before it.
 */
#include "editor/panels/TransitionPanel.h"

#include "document/EditorStore.h"
#include "editor/panels/PanelChoiceRow.h"
#include "ui/PanelPrompt.h"

#include <QVBoxLayout>

namespace olvo {

TransitionPanel::TransitionPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store,
                    {QStringLiteral("Select a clip to add a transition"), QStringLiteral("arrow.left.and.right.square"),
                     std::nullopt},
                    false, parent)
{
    QVBoxLayout* column = contentColumn();
    m_firstClipPrompt = new PanelPrompt(QStringLiteral("A transition needs a clip before it.\nSelect the second clip or later."),
                                        QStringLiteral("arrow.left.and.right.square"), this);
    column->addWidget(m_firstClipPrompt);

    m_choices = new QWidget(this);
    auto* choices = new QVBoxLayout(m_choices);
    choices->setContentsMargins(0, 12, 0, 0);
    choices->setSpacing(16);
    QList<PanelChoice> kinds;
    // Tiles are added in `allCases` order, and the click handler turns the tile's index back into
    // a kind with the same list. `refreshContent` relies on that order too when it passes
    // `caseIndex`, so a filtered or sorted row would select the wrong kind.
    for (TransitionKind kind : allCases<TransitionKind>())
        kinds.append({label(kind), systemImage(kind)});
    m_tiles = new PanelTileRow(kinds, std::nullopt,
                               [this](int index) { selectKind(allCases<TransitionKind>()[std::size_t(index)]); },
                               m_choices);
    choices->addWidget(m_tiles);
    auto get = [this] {
        const std::optional<VideoClip> clip = m_store.selectedClip();
        // With no clip the slider reads the duration of a default transition, so the getter has a
        // value at any time, also while the panel is being built.
        return clip ? clip->transitionIn.duration : Transition{}.duration;
    };
    m_duration = new PanelSlider(QStringLiteral("Duration"), {get, [this](double seconds) { setDuration(seconds); }},
                                 0.1, 2.0, 0, &secondsFormat,
                                 m_choices);
    // `setDuration` makes live edits; the undo step of a drag comes from this handler.
    m_duration->setEditingChanged(checkpointOnEditStart(store));
    choices->addWidget(m_duration);
    column->addWidget(m_choices);
    // Comes last because it reaches `refreshContent`, which uses the prompt, the tiles and the
    // slider.
    refresh();
}

QString TransitionPanel::label(TransitionKind kind)
{
    switch (kind) {
    case TransitionKind::none: return QStringLiteral("None");
    case TransitionKind::dissolve: return QStringLiteral("Dissolve");
    case TransitionKind::whipPan: return QStringLiteral("Whip");
    case TransitionKind::zoomBlur: return QStringLiteral("Zoom");
    case TransitionKind::glitch: return QStringLiteral("Glitch");
    case TransitionKind::slideLeft: return QStringLiteral("Slide");
    case TransitionKind::slideUp: return QStringLiteral("Push up");
    }
    return {};
}

QString TransitionPanel::systemImage(TransitionKind kind)
{
    switch (kind) {
    case TransitionKind::none: return QStringLiteral("nosign");
    case TransitionKind::dissolve: return QStringLiteral("circle.lefthalf.filled");
    case TransitionKind::whipPan: return QStringLiteral("wind");
    case TransitionKind::zoomBlur: return QStringLiteral("plus.magnifyingglass");
    case TransitionKind::glitch: return QStringLiteral("waveform.path.ecg");
    case TransitionKind::slideLeft: return QStringLiteral("arrow.left.square");
    case TransitionKind::slideUp: return QStringLiteral("arrow.up.square");
    }
    return {};
}

bool TransitionPanel::isFirstClip() const
{
    const QList<VideoClip>& clips = m_store.project().videoClips;
    if (clips.isEmpty())
        return false;
    const std::optional<VideoClip> clip = m_store.selectedClip();
    // Compared by id, as `selectedClip` returns a copy. With main-track clips A and B, selecting A
    // gives true, B gives false and no selection gives true.
    return !clip || clip->id == clips.first().id;
}

void TransitionPanel::selectKind(TransitionKind kind)
{
    // The flag asks for an undo step, since a click has no drag around it to take a checkpoint.
    m_store.updateSelectedClip(true, [kind](VideoClip& clip) { clip.transitionIn.kind = kind; });
}

void TransitionPanel::setDuration(double seconds)
{
    // No undo step here: a drag calls this many times, and each call would otherwise add one.
    m_store.updateSelectedClip(false, [seconds](VideoClip& clip) { clip.transitionIn.duration = seconds; });
}

void TransitionPanel::refreshContent()
{
    const bool first = isFirstClip();
    m_firstClipPrompt->setVisible(first);
    m_choices->setVisible(!first);
    // The hidden controls keep their old state; a later refresh updates them when they are shown
    // again.
    if (first)
        return;
    const std::optional<VideoClip> clip = m_store.selectedClip();
    const TransitionKind kind = clip ? clip->transitionIn.kind : TransitionKind::none;
    m_tiles->setSelected(caseIndex(kind));
    // A kind of none hides the slider but leaves the stored duration, so picking another kind
    // brings the earlier length back.
    m_duration->setVisible(kind != TransitionKind::none);
    m_duration->refresh();
}

} // namespace olvo
