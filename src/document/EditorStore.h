#pragma once

#include "document/ClipProperty.h"
#include "document/EditorStoreValues.h"
#include "document/Project.h"
#include "document/ProjectEdits.h"
#include "document/TimelineTranscriber.h"
#include "document/Selection.h"
#include "document/ToolPanel.h"
#include "document/TrimEdge.h"
#include "document/TranscriptAnalysis.h"
#include "document/TranscriptLanguage.h"
#include "document/TranscriptWord.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace olvo {

// The one object through which the open project of the editor is read and
// changed, with the editor state that belongs to it: selection, tool panel,
// playhead, zoom, snapping, transcripts, and the undo history.
//
// Every edit goes through `mutate` (one undo step), or through `checkpoint`
// once and then `applyLiveEdit` for each step of a continuous gesture. Each
// edit, undo, redo and project load raises `revision`, which is what the
// player rebuild and the autosave follow; assigning `project` directly does
// not.
//
// Every property has a change signal that fires only when the value really
// changes, with these exceptions: `transcriptAnalysis`, `cachedTranscript`
// and `seekRequest` announce every assignment; `revision` and the two stacks
// announce every operation that touches them (emptying an empty stack
// included), and `mutate` always announces `project`. Signals go out once
// the whole operation is done, so an observer never sees half of an edit.
//
// Numbers from callers (playhead, zoom, seek and clip times) that are NaN or
// infinite are refused: the state stays as it was.
//
// No text of the open project ever has more than TextOverlay::maxLength
// characters: `mutate` and `applyLiveEdit` refuse an edit that would leave
// one (DocumentError(textTooLong), with a sentence for the user, reaches the
// caller), and a project that is loaded or assigned has such words cut. Its
// name never has more than Project::maxNameLength: a longer one is cut,
// whichever way it comes.
//
// GUI thread only; no operation fails but those two refusals.
class EditorStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(olvo::Project project READ project WRITE setProject NOTIFY projectChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(olvo::Selection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(olvo::ToolPanel panel READ panel WRITE setPanel NOTIFY panelChanged)
    Q_PROPERTY(double playhead READ playhead WRITE setPlayhead NOTIFY playheadChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setIsPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(bool snappingEnabled READ snappingEnabled WRITE setSnappingEnabled NOTIFY snappingEnabledChanged)
    Q_PROPERTY(bool canvasSnappingEnabled READ canvasSnappingEnabled WRITE setCanvasSnappingEnabled NOTIFY
                   canvasSnappingEnabledChanged)
    Q_PROPERTY(std::optional<olvo::TranscriptAnalysis> transcriptAnalysis READ transcriptAnalysis WRITE
                   setTranscriptAnalysis NOTIFY transcriptAnalysisChanged)
    Q_PROPERTY(std::optional<olvo::CachedTranscript> cachedTranscript READ cachedTranscript NOTIFY
                   cachedTranscriptChanged)
    Q_PROPERTY(std::optional<olvo::SeekRequest> seekRequest READ seekRequest NOTIFY seekRequestChanged)
    Q_PROPERTY(bool textEditsApplyToAll READ textEditsApplyToAll WRITE setTextEditsApplyToAll NOTIFY
                   textEditsApplyToAllChanged)
    Q_PROPERTY(QList<olvo::Project> undoStack READ undoStack NOTIFY undoStackChanged)
    Q_PROPERTY(QList<olvo::Project> redoStack READ redoStack NOTIFY redoStackChanged)
    Q_PROPERTY(int undoLimit READ undoLimit CONSTANT)
    Q_PROPERTY(QList<olvo::Selection> multiSelection READ multiSelection WRITE setMultiSelection NOTIFY
                   multiSelectionChanged)

public:
    // The most snapshots the undo stack keeps (and both stacks together hold).
    static constexpr int kUndoLimit = 50;
    static constexpr double kDefaultZoom = 60; // points per second of timeline
    // The user default that holds `textEditsApplyToAll`.
    static constexpr const char* kApplyToAllSettingsKey = "olvo.text.applyToAll";

    explicit EditorStore(Project project, QObject* parent = nullptr);
    ~EditorStore() override;

    // ---- Properties -------------------------------------------------------

    const Project& project() const { return m_project; }
    // A direct assignment: no undo step, no re-timing, `revision` unchanged;
    // words of texts beyond TextOverlay::maxLength are cut.
    void setProject(const Project& project);

    qint64 revision() const { return m_revision; }
    // The revision the open project was loaded at: what carries an older
    // revision (an analysis) was made of a project opened before it.
    qint64 loadedRevision() const { return m_loadedRevision; }

    const Selection& selection() const { return m_selection; }
    void setSelection(const Selection& selection);
    // The further selected items beside `selection`.
    const QList<Selection>& multiSelection() const { return m_multiSelection; }
    void setMultiSelection(const QList<Selection>& selections);

    const ToolPanel& panel() const { return m_panel; }
    void setPanel(const ToolPanel& panel);

    // Seconds on the timeline. Setting it moves no player; `seek` does.
    double playhead() const { return m_playhead; }
    void setPlayhead(double seconds);
    bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool playing);

    double zoom() const { return m_zoom; }
    void setZoom(double pointsPerSecond);
    bool snappingEnabled() const { return m_snappingEnabled; }
    void setSnappingEnabled(bool enabled);
    bool canvasSnappingEnabled() const { return m_canvasSnappingEnabled; }
    void setCanvasSnappingEnabled(bool enabled);

    const std::optional<TranscriptAnalysis>& transcriptAnalysis() const { return m_transcriptAnalysis; }
    void setTranscriptAnalysis(const std::optional<TranscriptAnalysis>& analysis);
    const std::optional<CachedTranscript>& cachedTranscript() const { return m_cachedTranscript; }
    const std::optional<SeekRequest>& seekRequest() const { return m_seekRequest; }

    // Whether a style edit of a text reaches every text of its kind. Every
    // assignment is also written to the user defaults.
    bool textEditsApplyToAll() const { return m_textEditsApplyToAll; }
    void setTextEditsApplyToAll(bool applyToAll);

    // Undo snapshots, oldest first; redo snapshots, the next one last.
    const QList<Project>& undoStack() const { return m_undoStack; }
    const QList<Project>& redoStack() const { return m_redoStack; }
    int undoLimit() const { return kUndoLimit; }

    // ---- Edits and history ------------------------------------------------

    // One undoable edit: snapshot, `change` applied to the project, following
    // texts re-timed, `revision` + 1. Recorded even when `change` alters
    // nothing. When `change` throws, or leaves a text longer than
    // TextOverlay::maxLength (DocumentError(textTooLong)), the store is left
    // as it was and the exception reaches the caller.
    void mutate(const std::function<void(Project&)>& change);
    // `mutate`, made only when `change` alters the project (it is tried on a
    // copy first), so a control whose item has gone records no empty step.
    // Whether the edit was made.
    bool mutateIfChanged(const std::function<void(Project&)>& change);
    // One step of a continuous gesture: `project` (with its following texts
    // re-timed against the current project) replaces the open project
    // without an undo step; `revision` + 1. A project with a text longer
    // than TextOverlay::maxLength is refused like a change in `mutate`.
    void applyLiveEdit(Project project);
    // One undo snapshot before a continuous gesture; the project stays.
    void checkpoint();
    // Takes the newest checkpoint back when the gesture after it left the
    // project as it was: both stacks return to what they held before it.
    // Nothing happens once another edit, undo, redo or load came after the
    // checkpoint, or when the project differs from the snapshot.
    void withdrawCheckpoint();
    // One step back or forward; nothing happens with an empty stack.
    void undo();
    void redo();
    // Replaces the open project: history emptied, selection and panel
    // cleared, playhead at 0, `revision` + 1. Words of texts beyond
    // TextOverlay::maxLength are cut.
    void loadProject(Project project);

    // ---- Playhead ---------------------------------------------------------

    // Moves the playhead to `seconds` held inside [0, project duration] and
    // issues a new seek request for the player.
    void seek(double seconds);
    // Holds the playhead inside [0, project duration].
    void clampPlayhead();

    // ---- Clips --------------------------------------------------------------

    // One undoable edit that adds a clip of `assetID` at the end of the main
    // track (not selected).
    void appendClip(const QString& assetID, double duration, double mediaStart);

    // ---- Transcript cache ---------------------------------------------------

    // The cache key: the language's locale identifier, "|", the project's
    // transcript signature.
    static QString transcriptKey(TranscriptLanguage language, const Project& project);
    // The cached words when they were made in `language` from a timeline that
    // sounds like the open project's; nothing otherwise.
    std::optional<QList<TranscriptWord>> cachedTranscriptWords(TranscriptLanguage language) const;
    // Remembers `words` transcribed from `source`, unless the open project's
    // sound has changed since `source` was taken.
    void rememberTranscript(const QList<TranscriptWord>& words, const Project& source, TranscriptLanguage language);

    // The words of the open project's timeline in `language`: the cached
    // ones when the timeline sounds as it did, otherwise those of the
    // transcriber (given a copy of the project as it is now), remembered
    // unless the timeline's sound changed meanwhile. The transcriber's
    // errors reach the caller unchanged; cache and project stay as they
    // were. Without a transcriber every language is unavailable: throws
    // std::logic_error.
    QCoro::Task<QList<TranscriptWord>> transcribeTimeline(TranscriptLanguage language,
                                                          TranscriptionControl control = {});
    void setTranscriber(TimelineTranscriber transcriber);

    // ---- Timeline editing operations ----------------------------------------
    // Operations built on mutate / applyLiveEdit / checkpoint (splits, trims,
    // rows, keyframes, cuts, captions, text edits). Each group is declared
    // here and defined in its own EditorStore<Group>.cpp.
    // Numbers from callers that are NaN or infinite are refused: nothing
    // happens. A clip with a speed that is not above 0 is never divided by.

    // Where trims of main-track clips learn the length of an asset's media;
    // by default there is none (media without an end). While the lookup
    // knows no length for an asset, a trim keeps the clip inside its current
    // media range.
    void setAssetDurationLookup(AssetDurationLookup lookup);
    const AssetDurationLookup& assetDurationLookup() const { return m_assetDuration; }

    // Timeline (EditorStoreTimeline.cpp). `commit` runs one `mutate`;
    // otherwise the step is an `applyLiveEdit` of a gesture.
    void splitAtPlayhead();
    // The primary item, then the further ones; empty without a primary item.
    QList<Selection> selectedItems() const;
    void toggleSelection(const Selection& item);
    void extendSelection(const QUuid& clipID);
    void selectAll();
    void deleteSelection();
    void duplicateSelection();
    std::optional<VideoClip> selectedClip() const;
    void moveItem(const Selection& item, double start, bool commit);
    void trimItem(const Selection& item, TrimEdge edge, double time, bool commit);
    void setAspectRatio(AspectRatio ratio);

    // Rows (EditorStoreLanes.cpp): live edits of a row drag and its end.
    void moveSelection(qint64 row);
    void compactLanes();

    // Keyframes of the selected item at the playhead (EditorStoreKeyframes.cpp).
    double selectedClipValue(ClipProperty property) const;
    void setSelectedClipValue(ClipProperty property, double value, bool commit);
    std::function<double()> selectedClipValueGetter(ClipProperty property);
    std::function<void(double)> selectedClipValueSetter(ClipProperty property);
    bool selectedClipHasKeyframe(ClipProperty property) const;
    void toggleKeyframe(ClipProperty property, double time, double value);
    bool playheadIsOnKeyframe() const;
    void toggleItemKeyframes(bool removeIfPresent, double time);
    QList<double> selectedItemKeyframeTimes() const;
    // Applies `edit` to the selected clip (the main-track clip or the
    // overlay's video) as one `mutate` when `commit`, else as a live edit;
    // nothing happens when the edit leaves the clip unchanged.
    void updateSelectedClip(bool commit, const std::function<void(VideoClip&)>& edit);
    // Keys every property of the selected item in `project` at `time`, or
    // moves `time` onto a keyframe time within 0.05 s, once it is animated.
    void autoKeyframe(Project& project, double& time) const;
    void writeSelectedClipValue(Project& project, ClipProperty property, double value, double time) const;

    // Cuts (EditorStoreCuts.cpp): one undoable edit; an empty list does
    // nothing. Cuts that would split the lists past what a project can hold
    // are refused: DocumentError(tooLarge) with its sentence reaches the
    // caller and the store is left as it was.
    void applyCuts(const QList<TimeRange>& ranges);

    // Texts and selection queries (EditorStoreTexts.cpp).
    void setTextFontSize(double value, const QUuid& textID, bool commit);
    void setTextShadow(double value, const QUuid& textID, bool commit);
    qsizetype textEditTargetCount(const QUuid& textID) const;
    std::optional<TextOverlay> selectedText() const;
    std::optional<AudioClip> selectedAudio() const;
    std::optional<Transform> selectedTransform() const;
    std::optional<double> selectedItemStart() const;
    std::optional<QUuid> selectedVideoClipID() const;
    bool hasSelectedTransform() const { return selectedTransform().has_value(); }
    void setTransform(Project& project, const std::function<void(Transform&)>& change) const;
    void updateSelectedTransform(const std::function<void(Transform&)>& change);
    // The zoom to store for a proposed one, given the visible width.
    double zoomToFit(double proposedZoom, double visibleWidth) const;

private:
    // One `mutate` when `commit`, else `change` on a copy by `applyLiveEdit`.
    void commitOrLiveEdit(bool commit, const std::function<void(Project&)>& change);
    void setTextValue(double value, const QUuid& textID, bool commit, double TextOverlay::*field);

    AssetDurationLookup m_assetDuration;
    TimelineTranscriber m_transcriber;

public:

signals:
    void projectChanged();
    void revisionChanged();
    void selectionChanged();
    void panelChanged();
    void playheadChanged();
    void isPlayingChanged();
    void zoomChanged();
    void snappingEnabledChanged();
    void canvasSnappingEnabledChanged();
    void transcriptAnalysisChanged();
    void cachedTranscriptChanged();
    void seekRequestChanged();
    void textEditsApplyToAllChanged();
    void undoStackChanged();
    void redoStackChanged();
    void multiSelectionChanged();

private:
    // Appends a snapshot of the project to the undo stack (dropping the
    // oldest beyond the limit) and empties the redo stack; signals left to
    // the caller.
    void pushUndoSnapshot();
    enum class HistoryDirection { undo, redo };
    void step(HistoryDirection direction);

    Project m_project;
    qint64 m_revision = 0;
    qint64 m_loadedRevision = 0;
    Selection m_selection;
    ToolPanel m_panel;
    double m_playhead = 0;
    bool m_isPlaying = false;
    double m_zoom = kDefaultZoom;
    bool m_snappingEnabled = true;
    bool m_canvasSnappingEnabled = true;
    std::optional<TranscriptAnalysis> m_transcriptAnalysis;
    std::optional<CachedTranscript> m_cachedTranscript;
    std::optional<SeekRequest> m_seekRequest;
    bool m_textEditsApplyToAll = true;
    QList<Project> m_undoStack;
    QList<Project> m_redoStack;
    QList<Selection> m_multiSelection;
    // Both stacks as they were before the newest checkpoint, while nothing
    // but live edits came after it.
    std::optional<std::pair<QList<Project>, QList<Project>>> m_beforeCheckpoint;
};

} // namespace olvo
