/*
 * Holds the open project as a value and swaps in whole new versions of it, so an undo snapshot is
 * a plain copy and an edit can be prepared aside and dropped if it throws. An edit runs in a fixed
 * order: work on a copy, check text lengths, cut the name, re-time following texts against the
 * project still open, then replace it. State is written first and signals are sent afterwards.
 * Undo and redo share one routine that moves snapshots between two stacks, and a checkpoint
 * followed by live edits records a whole gesture as one step.
 */
#include "document/EditorStore.h"

#include "document/DocumentError.h"
#include "document/FollowingTexts.h"

#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <utility>

namespace olvo {

namespace {

// Stores `value` in `field`; true when that was a change.
template <typename T>
bool assign(T& field, const T& value)
{
    // The result is what callers use to decide whether to emit. NaN never equals itself, so it
    // would count as a change on every call; the setters taking doubles filter it out first.
    if (field == value)
        return false;
    field = value;
    return true;
}

// The stored switch, true when it is missing or holds no boolean. The INI
// files QSettings writes keep a boolean as the text "true" or "false".
bool readApplyToAll()
{
    const QVariant value = QSettings().value(QLatin1String(EditorStore::kApplyToAllSettingsKey));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Only the exact lower-case text "false" switches it off; "False" or "0" falls through to
    // true.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("false"))
            return false;
    }
    return true;
}

// Throws DocumentError(textTooLong) when a text of `project` has more than
// TextOverlay::maxLength characters.
void requireTextsWithinMaxLength(const Project& project)
{
    for (const TextOverlay& text : project.textOverlays) {
        if (text.isWithinMaxLength())
            continue;
        // When the text itself is not refused, the caption source must be the one that is too
        // long, and it is dereferenced on that ground.
        const QString& words = TextOverlay::lengthRefusal(text.text) ? text.text : *text.captionSource;
        throw DocumentError(DocumentError::Kind::textTooLong, *TextOverlay::lengthRefusal(words));
    }
}

// Cuts texts longer than TextOverlay::maxLength and a name longer than
// Project::maxNameLength; the lists stay shared with other copies of the
// project when nothing is cut.
Project withTextsCut(Project project)
{
    Project::cutName(project.name);
    for (qsizetype i = 0; i < project.textOverlays.size(); ++i) {
        // Reading through as_const keeps the list from detaching; the non-const access below
        // copies it, and so happens only when a text needs cutting.
        if (!std::as_const(project.textOverlays)[i].isWithinMaxLength())
            project.textOverlays[i].cutToMaxLength();
    }
    return project;
}

} // namespace

EditorStore::EditorStore(Project project, QObject* parent)
    : QObject(parent)
    , m_project(withTextsCut(std::move(project)))
    , m_textEditsApplyToAll(readApplyToAll())
{
}

EditorStore::~EditorStore() = default;

// ---- Properties --------------------------------------------------------------

void EditorStore::setProject(const Project& project)
{
    // The comparison is with the cut version, so assigning an overlong project that equals the
    // open one after cutting emits nothing.
    if (assign(m_project, withTextsCut(project)))
        emit projectChanged();
}

void EditorStore::setSelection(const Selection& selection)
{
    if (assign(m_selection, selection))
        emit selectionChanged();
}

void EditorStore::setMultiSelection(const QList<Selection>& selections)
{
    if (assign(m_multiSelection, selections))
        emit multiSelectionChanged();
}

void EditorStore::setPanel(const ToolPanel& panel)
{
    if (assign(m_panel, panel))
        emit panelChanged();
}

void EditorStore::setPlayhead(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    if (assign(m_playhead, seconds))
        emit playheadChanged();
}

void EditorStore::setIsPlaying(bool playing)
{
    if (assign(m_isPlaying, playing))
        emit isPlayingChanged();
}

void EditorStore::setZoom(double pointsPerSecond)
{
    if (!std::isfinite(pointsPerSecond))
        return;
    if (assign(m_zoom, pointsPerSecond))
        emit zoomChanged();
}

void EditorStore::setSnappingEnabled(bool enabled)
{
    if (assign(m_snappingEnabled, enabled))
        emit snappingEnabledChanged();
}

void EditorStore::setCanvasSnappingEnabled(bool enabled)
{
    if (assign(m_canvasSnappingEnabled, enabled))
        emit canvasSnappingEnabledChanged();
}

void EditorStore::setTranscriptAnalysis(const std::optional<TranscriptAnalysis>& analysis)
{
    // An analysis has no equality: every assignment is news.
    m_transcriptAnalysis = analysis;
    emit transcriptAnalysisChanged();
}

void EditorStore::setTextEditsApplyToAll(bool applyToAll)
{
    // Written before the comparison, so choosing the value already in force still stores it
    // explicitly.
    QSettings().setValue(QLatin1String(kApplyToAllSettingsKey), applyToAll);
    if (assign(m_textEditsApplyToAll, applyToAll))
        emit textEditsApplyToAllChanged();
}

// ---- Edits and history ---------------------------------------------------------

void EditorStore::pushUndoSnapshot()
{
    // A new snapshot ends the chance to withdraw an earlier checkpoint. checkpoint() therefore
    // sets this field after calling here, not before.
    m_beforeCheckpoint.reset();
    m_undoStack.append(m_project);
    // One removal is enough because snapshots arrive singly: with 50 held, the append makes 51 and
    // the oldest goes.
    if (m_undoStack.size() > kUndoLimit)
        m_undoStack.removeFirst();
    m_redoStack.clear();
}

void EditorStore::mutate(const std::function<void(Project&)>& change)
{
    // The change works on a copy (its lists still shared with the open
    // project), so a change that throws leaves the store untouched.
    Project edited = m_project;
    change(edited);
    requireTextsWithinMaxLength(edited);
    Project::cutName(edited.name);
    // Needs m_project as it was before the edit to compare with, so it must run before the
    // replacement below. The snapshot must also be taken before it, or undo would restore the
    // edited state.
    retimeFollowingTexts(edited, m_project);

    pushUndoSnapshot();
    m_project = std::move(edited);
    ++m_revision;

    emit undoStackChanged();
    emit redoStackChanged();
    emit projectChanged();
    emit revisionChanged();
}

bool EditorStore::mutateIfChanged(const std::function<void(Project&)>& change)
{
    // `change` runs here and again inside mutate(), so it must give the same result twice and
    // tolerate any side effects happening twice. The comparison sees its raw result, before name
    // cutting and re-timing.
    Project trial = m_project;
    change(trial);
    if (trial == m_project)
        return false;
    mutate(change);
    return true;
}

void EditorStore::applyLiveEdit(Project project)
{
    requireTextsWithinMaxLength(project);
    Project::cutName(project.name);
    // The reference is the previous live step, not the project at the start of the gesture.
    // m_beforeCheckpoint is left alone, so a gesture that ends where it began can still be
    // withdrawn.
    retimeFollowingTexts(project, m_project);
    const bool changed = assign(m_project, project);
    ++m_revision;

    if (changed)
        emit projectChanged();
    emit revisionChanged();
}

void EditorStore::checkpoint()
{
    // Copied first because the snapshot may drop the oldest entry and empties redo. With 50 undo
    // and 3 redo entries, the stacks become 50 and 0; withdrawing brings back the original 50 and
    // the 3.
    auto before = std::make_pair(m_undoStack, m_redoStack);
    pushUndoSnapshot();
    m_beforeCheckpoint = std::move(before);
    emit undoStackChanged();
    emit redoStackChanged();
}

void EditorStore::withdrawCheckpoint()
{
    // The last undo entry is the checkpoint's own snapshot, so equality with it means the gesture
    // had no net effect.
    if (!m_beforeCheckpoint || m_undoStack.isEmpty() || !(m_undoStack.last() == m_project))
        return;
    m_undoStack = std::move(m_beforeCheckpoint->first);
    m_redoStack = std::move(m_beforeCheckpoint->second);
    m_beforeCheckpoint.reset();
    emit undoStackChanged();
    emit redoStackChanged();
}

void EditorStore::undo()
{
    step(HistoryDirection::undo);
}

void EditorStore::redo()
{
    step(HistoryDirection::redo);
}

void EditorStore::step(HistoryDirection direction)
{
    QList<Project>& from = direction == HistoryDirection::undo ? m_undoStack : m_redoStack;
    QList<Project>& to = direction == HistoryDirection::undo ? m_redoStack : m_undoStack;
    const auto fromChanged = direction == HistoryDirection::undo ? &EditorStore::undoStackChanged
                                                                 : &EditorStore::redoStackChanged;
    const auto toChanged = direction == HistoryDirection::undo ? &EditorStore::redoStackChanged
                                                               : &EditorStore::undoStackChanged;
    if (from.isEmpty()) {
        // An empty stack is still announced, though the project and revision stay put.
        emit(this->*fromChanged)();
        return;
    }
    m_beforeCheckpoint.reset();
    // With undo holding A, B and C open, undo takes B, puts C on the redo stack and opens B; redo
    // then takes C and puts B back.
    Project snapshot = from.takeLast();
    // Both stacks together stay within the limit: only a snapshot moves.
    to.append(m_project);
    const bool changed = assign(m_project, snapshot);
    ++m_revision;

    emit(this->*fromChanged)();
    emit(this->*toChanged)();
    if (changed)
        emit projectChanged();
    emit revisionChanged();
    // Comes last because the restored project may be shorter than the playhead position; it emits
    // playheadChanged itself if the playhead moves.
    clampPlayhead();
}

void EditorStore::loadProject(Project project)
{
    const bool changed = assign(m_project, withTextsCut(std::move(project)));
    ++m_revision;
    // Taken after the increment, so anything stamped with a revision from before this load
    // compares as lower.
    m_loadedRevision = m_revision;
    m_beforeCheckpoint.reset();
    m_undoStack.clear();
    m_redoStack.clear();
    // The results are kept in flags so that no observer runs until the remaining fields are reset
    // too.
    const bool selectionCleared = assign(m_selection, Selection());
    const bool panelClosed = assign(m_panel, ToolPanel());
    const bool playheadReset = assign(m_playhead, 0.0);

    if (changed)
        emit projectChanged();
    emit revisionChanged();
    emit undoStackChanged();
    emit redoStackChanged();
    if (selectionCleared)
        emit selectionChanged();
    if (panelClosed)
        emit panelChanged();
    if (playheadReset)
        emit playheadChanged();
}

// ---- Playhead ----------------------------------------------------------------

void EditorStore::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    // In a 10-second project, 12 becomes 10 and -3 becomes 0.
    const double target = std::min(seconds > 0 ? seconds : 0.0, m_project.duration());
    // The token grows with each request, starting at 1, so two seeks to the same time remain
    // distinct.
    const qint64 token = m_seekRequest ? m_seekRequest->token + 1 : 1;
    const bool moved = assign(m_playhead, target);
    m_seekRequest = SeekRequest{target, token};

    if (moved)
        emit playheadChanged();
    emit seekRequestChanged();
}

void EditorStore::clampPlayhead()
{
    const double p = m_playhead >= 0 ? m_playhead : 0.0;
    setPlayhead(std::min(p, m_project.duration()));
}

// ---- Clips -------------------------------------------------------------------

void EditorStore::appendClip(const QString& assetID, double duration, double mediaStart)
{
    // Refused before mutate(), so bad numbers leave no undo step.
    if (!std::isfinite(duration) || !std::isfinite(mediaStart))
        return;
    mutate([&](Project& project) {
        VideoClip clip;
        clip.assetID = assetID;
        // project.duration() is only a provisional start, read before the clip is added. If the
        // main track ends at 8 but a text runs to 12, the clip is placed at 12 and the ripple
        // below brings it to 8.
        clip.timelineRange = {project.duration(), duration};
        clip.sourceStart = mediaStart;
        project.videoClips.append(clip);
        // Starts the clip where the main track ends, whatever lies beyond.
        project.rippleMainTrack();
    });
}

} // namespace olvo
