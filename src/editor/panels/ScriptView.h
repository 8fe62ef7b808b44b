#pragma once

#include "document/TimeRange.h"
#include "document/TranscriptAnalysis.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace olvo {

class EditorStore;
class PanelActionButton;
class WordChip;

// The "Script" mode of the AI trim panel: the analysed transcript as one
// chip per word. A click strikes or restores a word, a double-click moves
// the playhead to it, and the apply button cuts the struck words' time (the
// pause after each struck run with it). The word under the playhead and the
// words the included suggestions would remove are marked. Keeps no state:
// the struck words live in the store's analysis.
class ScriptView : public QWidget {
    Q_OBJECT

public:
    // Within this distance of a suggestion's bounds a word counts as covered.
    static constexpr double kCoverTolerance = 0.05;

    // What a double-click on a word (its start) and the apply button (the
    // struck words' ranges) ask of the panel.
    struct Actions {
        std::function<void(double seconds)> seek;
        std::function<void(const QList<TimeRange>& ranges)> apply;
    };

    ScriptView(EditorStore& store, const TranscriptAnalysis& analysis, bool stale, Actions actions,
               QWidget* parent = nullptr);

    // "Cut 2 words · −0.7s", or "Click words to cut them" with no range.
    static QString applyTitle(qsizetype struckCount, const QList<TimeRange>& ranges);

    // Strikes the word, or restores it (the store's analysis); nothing
    // without an analysis.
    static void toggleStruck(EditorStore& store, int index);

    // Marks the word under the playhead (after the playhead moved).
    void refreshCurrent();
    // Shows a new analysis of the same words (other words struck, other
    // suggestions included) without building the chips again. False, with
    // nothing changed, when the words differ: the view must be built anew.
    bool showAnalysis(const TranscriptAnalysis& analysis, bool stale);

    QLabel* hint() const { return m_hint; }
    QList<WordChip*> chips() const { return m_chips; }
    PanelActionButton* applyButton() const { return m_apply; }

private:
    void refreshLooks();
    void refreshApply(bool stale);

    EditorStore& m_store;
    TranscriptAnalysis m_analysis;
    QList<TimeRange> m_struckRanges;
    QLabel* m_hint = nullptr;
    QList<WordChip*> m_chips;
    PanelActionButton* m_apply = nullptr;
};

} // namespace olvo
