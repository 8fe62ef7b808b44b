// Text style edits that reach every text of a kind, the lookups of the
// selected item, edits of its transform, and the timeline's zoom limit.
#include "document/EditorStore.h"

#include "document/SelectedRecords.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// The zoom never goes above this many points per second …
constexpr double kMaxZoom = 400;
// … nor below the zoom that shows the whole project, held within these.
constexpr double kFitZoomCeiling = 12;
// Keeps the lower limit above zero for very long projects, whose fitting zoom would shrink towards
// nothing.
constexpr double kFitZoomFloor = 0.02;
// Of the visible width, this much is margin; at least this much is used.
constexpr double kZoomMargin = 80;
constexpr double kMinUsableWidth = 100;
constexpr double kFitShare = 0.9;

} // namespace

// Shared path of the numeric text setters; `field` names the member to write. The value is stored
// as given apart from the check for finite numbers, so a range has to be kept by the caller.
void EditorStore::setTextValue(double value, const QUuid& textID, bool commit, double TextOverlay::*field)
{
    if (!std::isfinite(value))
        return;
    const bool applyToAll = m_textEditsApplyToAll;
    commitOrLiveEdit(commit, [&](Project& p) {
        applyTextEdit(p, textID, applyToAll, [&](TextOverlay& text) { text.*field = value; });
    });
}

void EditorStore::setTextFontSize(double value, const QUuid& textID, bool commit)
{
    setTextValue(value, textID, commit, &TextOverlay::fontSize);
}

void EditorStore::setTextShadow(double value, const QUuid& textID, bool commit)
{
    setTextValue(value, textID, commit, &TextOverlay::shadow);
}

// Counts the texts with the same isCaption flag, the given one included: among 40 captions and 2
// other texts, a caption gives 40 and another text 2. With the option off, or an unknown id, the
// answer is 1.
qsizetype EditorStore::textEditTargetCount(const QUuid& textID) const
{
    if (!m_textEditsApplyToAll)
        return 1;
    const TextOverlay* reference = findItem(m_project.textOverlays, textID);
    if (!reference)
        return 1;
    return std::count_if(m_project.textOverlays.cbegin(), m_project.textOverlays.cend(),
                         [&](const TextOverlay& text) { return text.isCaption == reference->isCaption; });
}

std::optional<TextOverlay> EditorStore::selectedText() const
{
    return selected::itemOfKind(m_project.textOverlays, m_selection, Selection::Kind::text);
}

std::optional<AudioClip> EditorStore::selectedAudio() const
{
    return selected::itemOfKind(m_project.audioClips, m_selection, Selection::Kind::audio);
}

// Hands out a copy, so changing it does not touch the project; edits go through
// updateSelectedTransform.
std::optional<Transform> EditorStore::selectedTransform() const
{
    if (const Transform* transform = selected::transform(m_project, m_selection))
        return *transform;
    return std::nullopt;
}

std::optional<double> EditorStore::selectedItemStart() const
{
    return selected::start(m_project, m_selection);
}

std::optional<QUuid> EditorStore::selectedVideoClipID() const
{
    // The id comes straight from the selection here, without checking that the clip is still in
    // the project.
    if (m_selection.kind() == Selection::Kind::videoClip)
        return m_selection.id();
    if (const VideoClip* clip = selected::clip(m_project, m_selection))
        return clip->id;
    return std::nullopt;
}

// Const because it writes to the project passed in, not to the store, which lets it run inside an
// edit.
void EditorStore::setTransform(Project& project, const std::function<void(Transform&)>& change) const
{
    if (Transform* transform = selected::transform(project, m_selection))
        change(*transform);
}

void EditorStore::updateSelectedTransform(const std::function<void(Transform&)>& change)
{
    // Checked before mutate, so a selection without a transform starts no edit.
    if (!selected::transform(m_project, m_selection))
        return;
    mutate([&](Project& p) { setTransform(p, change); });
}

double EditorStore::zoomToFit(double proposedZoom, double visibleWidth) const
{
    if (!std::isfinite(proposedZoom) || !std::isfinite(visibleWidth))
        return m_zoom;
    const double usable = std::max(kMinUsableWidth, visibleWidth - kZoomMargin);
    // A duration under one second counts as one, which also avoids dividing by zero. Width 1080
    // leaves 1000 usable; over 100 seconds that fits at 9, so a proposed 5 becomes 9. Over 10
    // seconds the fit is 90 and the minimum is held at 12.
    const double fit = usable / std::max(1.0, m_project.duration()) * kFitShare;
    const double minimum = std::max(std::min(fit, kFitZoomCeiling), kFitZoomFloor);
    return std::min(kMaxZoom, std::max(proposedZoom, minimum));
}

} // namespace olvo
