/*
 * Shows a transcript as one chip per word and keeps the chips and the apply button in step with
 * the analysis and the playhead. A click changes only the store's analysis; the chip's new look
 * follows once showAnalysis receives the changed analysis. Chips, words and struck entries are
 * matched by index, so a different word list needs a new view. The copies kept here serve drawing
 * and the apply button.
 */
#include "editor/panels/ScriptView.h"

#include "document/EditorStore.h"
#include "editor/panels/AutoTrimRows.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelFlow.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace olvo {

namespace {

// The start counts and the end does not: at 2.0 a word from 1.5 to 2.0 is no longer current and
// one starting at 2.0 is, so adjoining words are not marked together.
bool isCurrent(const TranscriptWord& word, double playhead)
{
    return playhead >= word.start && word.end > playhead;
}

} // namespace

QString ScriptView::applyTitle(qsizetype struckCount, const QList<TimeRange>& ranges)
{
    if (ranges.isEmpty())
        return QStringLiteral("Click words to cut them");
    // The total comes from the ranges, not from the words: three struck words in ranges of 0.5 and
    // 0.24 read "Cut 3 words · −0.7s".
    double total = 0;
    for (const TimeRange& range : ranges)
        total += range.duration;
    return QStringLiteral("Cut ") + QString::number(struckCount) + QStringLiteral(" word")
        + (struckCount == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" \u00B7 \u2212")
        + QString::asprintf("%.1f", total) + u's';
}

void ScriptView::toggleStruck(EditorStore& store, int index)
{
    std::optional<TranscriptAnalysis> analysis = store.transcriptAnalysis();
    if (!analysis)
        return;
    // remove() tells whether the index was present, so one call both restores a struck word and
    // reveals that an unstruck one must be inserted.
    if (!analysis->struck.remove(index))
        analysis->struck.insert(index);
    store.setTranscriptAnalysis(analysis);
}

ScriptView::ScriptView(EditorStore& store, const TranscriptAnalysis& analysis, bool stale, Actions actions,
                       QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_analysis(analysis)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_hint = makeTextLabel(QStringLiteral("Click words to cut them \u00B7 double-click to jump there"), studioFont(10),
                           Theme::secondaryText(), this);
    m_hint->setContentsMargins(10, 0, 10, 0);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    auto* words = new QWidget(this);
    auto* flow = new PanelFlow(3, words);
    flow->setContentsMargins(10, 0, 10, 0);
    // The click handler captures neither the view nor a bare store pointer, so it does nothing
    // once the store is gone.
    const QPointer<EditorStore> weakStore(&store);
    for (qsizetype i = 0; i < analysis.words.size(); ++i) {
        const int index = int(i);
        const double start = analysis.words[i].start;
        auto* chip = new WordChip(
            analysis.words[i].text, {},
            [weakStore, index] {
                if (weakStore)
                    toggleStruck(*weakStore, index);
            },
            [seek = actions.seek, start] { seek(start); },
            words);
        flow->addWidget(chip);
        m_chips << chip;
    }
    column->addWidget(words);

    // The lambda reads m_struckRanges at the click, so it passes on the ranges last set by
    // refreshApply.
    m_apply = new PanelActionButton(QString(), QStringLiteral("scissors"), false,
                                    [this, apply = std::move(actions.apply)] { apply(m_struckRanges); },
                                    this);
    // The button owns the effect. It must be installed before refreshApply runs, which casts it
    // back without a check.
    m_apply->setGraphicsEffect(new QGraphicsOpacityEffect(m_apply));
    column->addWidget(m_apply);
    refreshLooks();
    refreshApply(stale);
}

bool ScriptView::showAnalysis(const TranscriptAnalysis& analysis, bool stale)
{
    // Compared before anything is assigned, so a refusal leaves the view as it was.
    if (analysis.words != m_analysis.words)
        return false;
    m_analysis = analysis;
    refreshLooks();
    refreshApply(stale);
    return true;
}

void ScriptView::refreshLooks()
{
    QList<TrimSuggestion> included;
    for (const TrimSuggestion& suggestion : m_analysis.suggestions) {
        if (suggestion.isIncluded)
            included.append(suggestion);
    }
    const double playhead = m_store.playhead();
    for (qsizetype i = 0; i < m_chips.size() && i < m_analysis.words.size(); ++i) {
        const TranscriptWord& word = m_analysis.words[i];
        WordChip::Look look;
        look.struck = m_analysis.struck.contains(int(i));
        look.current = isCurrent(word, playhead);
        // One suggestion has to cover the whole word, give or take the tolerance: with 0.05, a
        // word from 1.96 to 2.53 is covered by a suggestion from 2.0 to 2.5.
        look.covered = std::any_of(included.begin(), included.end(), [&](const TrimSuggestion& s) {
            return word.start >= s.start - kCoverTolerance && word.end <= s.end + kCoverTolerance;
        });
        if (!(look == m_chips[i]->look()))
            m_chips[i]->setLook(look);
    }
}

void ScriptView::refreshApply(bool stale)
{
    m_struckRanges = m_analysis.struckRanges();
    // A stale analysis blocks the cut, although the title still tells what is struck.
    const bool enabled = !m_struckRanges.isEmpty() && !stale;
    m_apply->setText(applyTitle(m_analysis.struck.size(), m_struckRanges));
    m_apply->setEnabled(enabled);
    static_cast<QGraphicsOpacityEffect*>(m_apply->graphicsEffect())->setOpacity(enabled ? 1.0 : 0.5);
}

void ScriptView::refreshCurrent()
{
    const double playhead = m_store.playhead();
    for (qsizetype i = 0; i < m_chips.size() && i < m_analysis.words.size(); ++i) {
        // Starts from the chip's present look, so the struck and covered marks survive and the
        // suggestions need not be searched at each move.
        WordChip::Look look = m_chips[i]->look();
        look.current = isCurrent(m_analysis.words[i], playhead);
        m_chips[i]->setLook(look);
    }
}

} // namespace olvo
