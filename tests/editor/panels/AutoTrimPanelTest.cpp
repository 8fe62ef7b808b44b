// The AI trim panel over an editing store, with an analysis that answers
// after a moment (reporting a status from a worker thread) and suggestions
// made by the real detectors from a known transcript.
#include "editor/panels/AutoTrimPanel.h"

#include "PanelTestSupport.h"
#include "analysis/AIEditor.h"
#include "analysis/CaptionError.h"
#include "analysis/CaptionGenerator.h"
#include "editor/panels/AutoTrimRows.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/ScriptView.h"
#include "engine/WorkerTask.h"
#include "support/FreshSettings.h"
#include "support/Screenshot.h"
#include "ui/PanelPrompt.h"

#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QStyleHints>
#include <QTcpServer>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace olvo {
namespace {

using Kind = TrimSuggestion::Kind;

// "So um this is it. So this is it." then, after a pause, "Great stuff."
// on the fixture's 9 s timeline.
QList<TranscriptWord> transcript()
{
    // Tests name these words by position: 2 is "this" at 1.4 s, 9 and 10 are "Great" and "stuff.".
    // Expected totals come from the times, so moving a word means working them out again.
    return {{"So", 0.8, 1.0},  {"um", 1.1, 1.3},  {"this", 1.4, 1.6}, {"is", 1.7, 1.9},
            {"it.", 2.0, 2.3}, {"So", 2.5, 2.7},  {"this", 2.8, 3.0}, {"is", 3.1, 3.3},
            {"it.", 3.4, 3.7}, {"Great", 5.5, 5.9}, {"stuff.", 6.0, 6.4}};
}

// What the detectors find in it (a lead-in, the filler, the retake, a long
// pause and the tail), with a pick of the last sentence.
TranscriptAnalysis analysisOf(qint64 revision)
{
    const QList<TranscriptWord> words = transcript();
    // The 9 is the timeline's length, which the tail needs for its end. The silences come out as
    // 0–0.65 before the first word, 3.85–5.35 between "it." and "Great", and 6.65–9 after the last
    // word, each stopping a little short of the speech beside it.
    QList<TrimSuggestion> found = AutoTrimmer::silences(words, 9);
    found << AutoTrimmer::fillers(words, TranscriptLanguage::english)
          << AutoTrimmer::retakes(words, TranscriptLanguage::english);
    // No detector makes this one. Its 5.5–6.5 s touches neither the pause that ends at 5.35 nor
    // the tail from 6.65, so it adds a full second to the totals.
    TrimSuggestion pick;
    pick.kind = Kind::ai;
    pick.start = 5.5;
    pick.end = 6.5;
    pick.text = QStringLiteral("Great stuff.");
    pick.reason = QStringLiteral("Off-topic aside");
    TranscriptAnalysis analysis;
    analysis.words = words;
    // Tests count on the combined list being in order of start, not of kind: the lead-in is
    // suggestion 0 and the pick suggestion 4, just before the tail. The filler stays in the list
    // although the retake covers it, which makes six.
    analysis.suggestions = AutoTrimmer::combine(found, {pick});
    analysis.purpose = QStringLiteral("A short demo of AI trim for editors.");
    // A stale analysis is told by its revision differing from the store's, so a caller passes the
    // store's current one to get an analysis that can be applied.
    analysis.revision = revision;
    return analysis;
}

// Drives a real panel and store, with the analysis replaced by a coroutine that the tests steer
// through `fail` and look into through `analysedIn` and `lastProgress`. Nothing is answered inside
// the click, so a test has to let the event loop turn, as runToEnd() does, before it looks for a
// result.
class AutoTrimPanelTest : public test::PanelFixture {
protected:
    void SetUp() override
    {
        test::clearSettingsOf(QStringLiteral("Olvo AI Trim Panel Tests"));
        // Nothing answers at this port: the review is unavailable.
        QTcpServer closed;
        // Port 0 lets the system choose a free port. Listening just long enough to learn its
        // number and closing again gives an address where nothing listens, whatever else runs on
        // the machine.
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        QSettings().setValue(QLatin1String(LocalLanguageModel::kPortSettingsKey), closed.serverPort());
        closed.close();
        test::PanelFixture::SetUp();
        // Installed before the panel is shown. The lambda is a coroutine, and its captured `this`
        // lives in the lambda object, not in the coroutine's frame, so the object being called has
        // to outlive a run that is suspended in it.
        AutoTrimPanel::setAnalyzer([this](Project, TranscriptLanguage language, qint64 revision,
                                          AutoTrimmer::Progress progress) -> QCoro::Task<TranscriptAnalysis> {
            ++runs;
            analysedIn = language;
            lastProgress = progress;
            // As the real analysis does: a status from a worker thread.
            QFuture<int> status = runOnWorker([progress] {
                progress(QStringLiteral("Finding cuts\u2026"));
                return 0;
            });
            // Waits until the worker has reported before the timer starts; the 60 ms after it give
            // the event loop time to show that status before the result replaces it.
            co_await status;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(60);
            co_await timer;
            if (fail)
                throw CaptionError(CaptionError::Kind::noAudio);
            co_return analysisOf(revision);
        });
        panel = show<AutoTrimPanel>();
    }

    void TearDown() override
    {
        // The analyzer belongs to the class, not to a panel, and its lambda points at this
        // fixture, so it must not stay installed for the next test. An empty one brings back the
        // panel's own analysis.
        panel.reset();
        AutoTrimPanel::setAnalyzer({});
    }

    // Runs one analysis from the click to its end, whether it succeeds or fails. The status has to
    // be set by the click itself, and the run is over when it is empty again. A failure is not
    // reported here, so the caller checks for it.
    void runToEnd()
    {
        // The intro has its own button; with an analysis in place the one for analysing again
        // takes over. The cast gives both arms of the conditional one pointer type.
        test::click(panel->analyseButton()->isVisible() ? static_cast<QAbstractButton*>(panel->analyseButton())
                                                        : panel->analyseAgainButton());
        EXPECT_TRUE(panel->status().has_value());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->status().has_value(); }, 5000));
        relayout(*panel);
    }

    // Dereferences the optional unchecked, so an analysis must be in the store first. Tests call
    // it afresh after a click instead of holding on to the reference.
    const TranscriptAnalysis& stored() const { return *store->transcriptAnalysis(); }

    // A word's click strikes and its double-click jumps, so the wait runs past the double-click
    // interval: by then a click has settled as a single one, and the next cannot pair up with it.
    void clickChip(int index)
    {
        WordChip* chip = panel->script()->chips()[index];
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 80);
    }

    int runs = 0;
    bool fail = false;
    // Starts as a language that no test here chooses, so finding French in it proves that a run
    // was given the chosen one.
    TranscriptLanguage analysedIn = TranscriptLanguage::german;
    AutoTrimmer::Progress lastProgress;
    std::unique_ptr<AutoTrimPanel> panel;
};

TEST_F(AutoTrimPanelTest, WithoutAVideoClipOnlyThePromptShows)
{
    store->setTranscriptAnalysis(analysisOf(store->revision()));
    store->mutate([](Project& p) { p.videoClips.clear(); }); // audio stays
    EXPECT_FALSE(panel->showsContent());
    EXPECT_TRUE(panel->prompt()->isVisible());
    EXPECT_EQ(panel->prompt()->message(), QStringLiteral("Add a clip with speech to trim it"));
    EXPECT_EQ(panel->prompt()->systemImage(), QStringLiteral("wand.and.rays"));
}

TEST_F(AutoTrimPanelTest, AnAnalysisGoesFromTheIntroThroughItsStatusesToTheSuggestions)
{
    EXPECT_TRUE(panel->intro()->isVisible());
    EXPECT_FALSE(panel->analysisView()->isVisible());
    // Nothing answers at the saved port: the note says so, with the address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->unavailableNote()->isVisible(); }, 5000));
    EXPECT_TRUE(panel->unavailableNote()->text().endsWith(
        QStringLiteral(" Pauses, filler words, repeated takes and the script work without it.")));
    EXPECT_TRUE(panel->unavailableNote()->text().contains(QStringLiteral("127.0.0.1:")));
    relayout(*panel);
    test::saveScreenshot(*panel, QStringLiteral("panel-ai-trim-intro"));

    const qint64 revision = store->revision();
    test::click(panel->analyseButton());
    // Set within the click, before the analyzer's own status, which has to come from a worker
    // thread and is waited for below.
    EXPECT_EQ(panel->status(), QStringLiteral("Listening to your timeline\u2026"));
    EXPECT_TRUE(panel->progressRow()->isVisible());
    EXPECT_FALSE(panel->intro()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->status() == QStringLiteral("Finding cuts\u2026"); }, 5000));
    EXPECT_EQ(panel->statusText()->text(), QStringLiteral("Finding cuts\u2026"));
    relayout(*panel);
    test::saveScreenshot(*panel, QStringLiteral("panel-ai-trim-working"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->status().has_value(); }, 5000));

    ASSERT_TRUE(store->transcriptAnalysis().has_value());
    EXPECT_EQ(stored().revision, revision);
    EXPECT_EQ(store->revision(), revision); // nothing in the project changed
    EXPECT_EQ(store->cachedTranscriptWords(TranscriptLanguage::english), transcript());
    EXPECT_FALSE(panel->progressRow()->isVisible());
    EXPECT_TRUE(panel->analysisView()->isVisible());
    EXPECT_FALSE(panel->staleRow()->isVisible());
    EXPECT_TRUE(panel->purposeRow()->isVisible());

    // A status of the finished run arriving late brings no spinner back.
    lastProgress(QStringLiteral("Reading what you said\u2026"));
    // A late status may reach the panel through the event queue; without this wait the checks
    // could pass before it had a chance to land.
    QTest::qWait(50);
    EXPECT_FALSE(panel->status().has_value());
    EXPECT_FALSE(panel->progressRow()->isVisible());

    QList<std::pair<Kind, QString>> groups;
    for (SuggestionGroupView* group : panel->groups())
        groups.append({group->kind(), group->header()->findChildren<QLabel*>()[2]->text()});
    // Groups stand in order of kind, not of time: the filler comes before the retake although the
    // retake starts earlier. Other tests reach them by place: 0 for silences, 1 for fillers, 3 for
    // the AI picks.
    const QList<std::pair<Kind, QString>> expected{{Kind::silence, QStringLiteral("Silences \u00B7 3")},
                                                   {Kind::filler, QStringLiteral("Filler words \u00B7 1")},
                                                   {Kind::retake, QStringLiteral("Repeated takes \u00B7 1")},
                                                   {Kind::ai, QStringLiteral("AI picks \u00B7 1")}};
    EXPECT_EQ(groups, expected);
    // 0.65 + 1.5 + 2.35 s of silence, unmerged.
    EXPECT_EQ(panel->groups()[0]->totalLabel()->text(), QStringLiteral("4.5s"));
    // The filler lies inside the retake: the total counts merged time.
    EXPECT_EQ(panel->applyButton()->text(), QStringLiteral("Apply 6 cuts \u00B7 \u22127.2s"));
    EXPECT_TRUE(panel->applyButton()->isEnabled());
    test::saveScreenshot(*panel, QStringLiteral("panel-ai-trim-suggestions"));
}

TEST_F(AutoTrimPanelTest, ApplyTitlesCountSuggestionsAndMergedSeconds)
{
    EXPECT_EQ(AutoTrimPanel::applyTitle(0, 0), QStringLiteral("Select cuts to apply"));
    EXPECT_EQ(AutoTrimPanel::applyTitle(1, 0.84), QStringLiteral("Apply 1 cut \u00B7 \u22120.8s"));
    struct Case {
        QList<std::pair<double, double>> ranges;
        double total;
    };
    // Each case gives start and end times and the seconds they take once joined: 1–3 with 2–4 is
    // 1–4, so 3.0 and not 4.0; bridging the small gap makes 1–3, so 2.0 and not 1.985; and the
    // sliver of 5 ms is dropped, leaving 1.0.
    const Case cases[] = {
        {{{1, 3}, {2, 4}}, 3.0},        // overlapping by 1 s
        {{{1, 2}, {2.015, 3}}, 2.0},    // 0.015 s apart: one range
        {{{1, 2}, {5, 5.005}}, 1.0},    // too short to cut
    };
    for (const Case& c : cases) {
        TranscriptAnalysis analysis;
        for (const auto& [start, end] : c.ranges) {
            TrimSuggestion s;
            s.start = start;
            s.end = end;
            analysis.suggestions.append(s);
        }
        EXPECT_NEAR(AutoTrimPanel::cutTotal(analysis), c.total, 1e-9);
    }
    EXPECT_EQ(AutoTrimPanel::applyTitle(2, 3.0), QStringLiteral("Apply 2 cuts \u00B7 \u22123.0s"));
}

TEST_F(AutoTrimPanelTest, GroupHeadersAndRowsIncludeAndExcludeWithoutAnEdit)
{
    store->setTranscriptAnalysis(analysisOf(store->revision()));
    relayout(*panel);
    const qint64 revision = store->revision();
    const qsizetype steps = store->undoStack().size();

    SuggestionGroupView* silences = panel->groups()[0];
    EXPECT_EQ(silences->headerCheckSymbol(), QStringLiteral("checkmark.square.fill"));
    test::click(silences->header()); // all included: excludes all
    silences = panel->groups()[0];
    EXPECT_EQ(silences->headerCheckSymbol(), QStringLiteral("square"));
    EXPECT_EQ(silences->checkSymbols(), (QStringList(3, QStringLiteral("circle"))));
    test::click(silences->checkButtons()[1]); // one of three back
    silences = panel->groups()[0];
    EXPECT_EQ(silences->headerCheckSymbol(), QStringLiteral("square"));
    test::click(silences->header()); // some included: includes the rest
    EXPECT_EQ(panel->groups()[0]->headerCheckSymbol(), QStringLiteral("checkmark.square.fill"));

    test::click(panel->groups()[3]->checkButtons()[0]); // the AI pick out
    EXPECT_FALSE(stored().suggestions[4].isIncluded);
    // Five cuts remain, the filler among them, yet it adds no time of its own: 0.65 + 1.7 for the
    // retake + 1.5 + 2.35 is 6.2 s. With the pick's 1.0 s it was 7.2.
    EXPECT_EQ(panel->applyButton()->text(), QStringLiteral("Apply 5 cuts \u00B7 \u22126.2s"));
    // Choosing cuts changes the analysis, not the project: a new revision here would make the
    // analysis stale at once, before it could be applied.
    EXPECT_EQ(store->revision(), revision);
    EXPECT_EQ(store->undoStack().size(), steps);

    // Tapping a row's text previews from half a second before the cut, or 0.
    test::click(panel->groups()[1]->textButtons()[0]); // the filler at 1.07 s
    EXPECT_NEAR(store->playhead(), 0.57, 1e-9);
    EXPECT_TRUE(store->seekRequest().has_value());
    test::click(panel->groups()[0]->textButtons()[0]); // the lead-in at 0
    EXPECT_DOUBLE_EQ(store->playhead(), 0);
    EXPECT_TRUE(stored().suggestions[0].isIncluded);
}

TEST_F(AutoTrimPanelTest, ApplyingCutsTheTimelineAndRebasesTheAnalysis)
{
    store->setTranscriptAnalysis(analysisOf(store->revision()));
    relayout(*panel);
    test::click(panel->groups()[3]->checkButtons()[0]); // keep the AI pick
    const qsizetype steps = store->undoStack().size();
    test::click(panel->applyButton());

    // 0–0.65, 0.8–2.5, 3.85–5.35 and 6.65–9 went: 6.2 s of 9.
    EXPECT_EQ(store->undoStack().size(), steps + 1);
    EXPECT_NEAR(project().duration(), 2.8, 1e-9);
    // Cutting raises the revision. The analysis is moved to the new times and stamped with the new
    // revision, or it would be stale after its own apply.
    EXPECT_EQ(stored().revision, store->revision());
    relayout(*panel);
    EXPECT_FALSE(panel->staleRow()->isVisible());
    ASSERT_EQ(stored().suggestions.size(), 1); // the excluded pick, moved earlier
    // What was cut ahead of the pick is taken off its start: 5.5 − (0.65 + 1.7 + 1.5) = 1.65. The
    // tail lay after it and does not count.
    EXPECT_NEAR(stored().suggestions[0].start, 1.65, 1e-9);
    EXPECT_EQ(panel->applyButton()->text(), QStringLiteral("Select cuts to apply"));
    EXPECT_FALSE(panel->applyButton()->isEnabled());
    QStringList words;
    for (const TranscriptWord& w : stored().words)
        words << w.text;
    EXPECT_EQ(words, (QStringList{"So", "this", "is", "it.", "Great", "stuff."}));

    test::click(panel->groups()[0]->checkButtons()[0]);
    test::click(panel->applyButton());
    relayout(*panel);
    // Asserted, as the lines after it use the pointer. The note and the apply button take turns:
    // with no suggestion left there is no button at all, and applyButton() gives null.
    ASSERT_NE(panel->nothingToTrim(), nullptr);
    EXPECT_TRUE(panel->nothingToTrim()->isVisible());
    EXPECT_EQ(panel->nothingToTrim()->text(), QStringLiteral("Nothing to trim \u2014 it's already tight."));
    EXPECT_EQ(panel->applyButton(), nullptr);
    EXPECT_TRUE(panel->modeChips()->isVisible());
}

TEST_F(AutoTrimPanelTest, AnEditElsewhereMakesTheAnalysisStaleAndAFailedRetryShowsWhy)
{
    store->setTranscriptAnalysis(analysisOf(store->revision()));
    relayout(*panel);
    store->mutate([](Project& p) { p.videoClips[1].volume.base = 0.5; });
    store->undo(); // the revision moves on all the same
    relayout(*panel);
    EXPECT_TRUE(panel->isStale());
    EXPECT_TRUE(panel->staleRow()->isVisible());
    EXPECT_FALSE(panel->applyButton()->isEnabled());
    EXPECT_FALSE(panel->staleFailure()->isVisible());
    // Including still works while stale.
    test::click(panel->groups()[0]->checkButtons()[0]);
    EXPECT_FALSE(stored().suggestions[0].isIncluded);

    const qint64 oldRevision = stored().revision;
    fail = true;
    runToEnd();
    EXPECT_EQ(stored().revision, oldRevision); // kept as it was
    EXPECT_TRUE(panel->staleRow()->isVisible());
    EXPECT_TRUE(panel->staleFailure()->isVisible());
    EXPECT_EQ(panel->staleFailure()->text(), AutoTrimPanel::failureText);
    test::saveScreenshot(*panel, QStringLiteral("panel-ai-trim-stale-failed"));

    fail = false;
    runToEnd();
    EXPECT_FALSE(panel->isStale());
    EXPECT_FALSE(panel->staleRow()->isVisible());
    EXPECT_FALSE(panel->failure().has_value());
}

TEST_F(AutoTrimPanelTest, AnAnalysisOfTheProjectOpenedBeforeSeeksNothingAndIsNotApplied)
{
    store->setTranscriptAnalysis(analysisOf(store->revision()));
    // Another project opens (as New Project and an import leave it): the
    // analysis stays, stale.
    Project other = project();
    // The copy has the same clips and length and differs in its id, so the id is what tells the
    // two projects apart.
    other.id = QUuid::createUuid();
    store->loadProject(other);
    relayout(*panel);
    ASSERT_TRUE(panel->isStale());
    EXPECT_TRUE(panel->isOfEarlierProject());
    EXPECT_TRUE(panel->staleRow()->isVisible());

    // Its times are not this project's: neither a row nor a word seeks.
    const auto seeks = [this] { return store->seekRequest() ? store->seekRequest()->token : 0; };
    // The playhead is at 0 already, so a seek to 0 would not show in it, but a changed token
    // would. No request at all counts as 0.
    const qint64 seeksBefore = seeks();
    test::click(panel->groups()[1]->textButtons()[0]); // the filler at 1.07 s
    EXPECT_DOUBLE_EQ(store->playhead(), 0);
    EXPECT_EQ(seeks(), seeksBefore);
    test::click(panel->modeChips()->buttons()[1]);
    relayout(*panel);
    WordChip* word = panel->script()->chips()[2];
    QTest::mouseDClick(word, Qt::LeftButton, {}, word->rect().center());
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 80);
    EXPECT_DOUBLE_EQ(store->playhead(), 0);
    EXPECT_EQ(seeks(), seeksBefore);

    // Applying is refused, and says why where the user looks.
    const qint64 revision = store->revision();
    // Called directly, since the apply button is disabled while the analysis is stale: the refusal
    // has to hold in the method too.
    panel->applySuggestions();
    EXPECT_EQ(store->revision(), revision);
    EXPECT_EQ(project().duration(), other.duration());
    EXPECT_EQ(panel->refusal(), AutoTrimPanel::staleApplyText);
    EXPECT_TRUE(panel->staleFailure()->isVisible());
    EXPECT_EQ(panel->staleFailure()->text(), AutoTrimPanel::staleApplyText);

    // Analysed again, it is this project's.
    runToEnd();
    EXPECT_FALSE(panel->isOfEarlierProject());
    EXPECT_FALSE(panel->refusal().has_value());
}

TEST_F(AutoTrimPanelTest, AFailedFirstRunShowsItsMessageUnderTheLanguages)
{
    fail = true;
    runToEnd();
    EXPECT_FALSE(store->transcriptAnalysis().has_value());
    EXPECT_TRUE(panel->intro()->isVisible());
    EXPECT_TRUE(panel->introFailure()->isVisible());
    EXPECT_EQ(panel->introFailure()->text(),
              QStringLiteral("Couldn't analyse the audio. Check the language and try again."));

    // A language chip is remembered for the captions too, and analysed in.
    test::click(panel->languageChips()->buttons()[3]);
    EXPECT_EQ(CaptionGenerator::savedLanguage(), TranscriptLanguage::french);
    fail = false;
    runToEnd();
    EXPECT_EQ(analysedIn, TranscriptLanguage::french);
    EXPECT_FALSE(panel->introFailure()->isVisible());
}

TEST_F(AutoTrimPanelTest, PurposeRowOnlyForAPurposeWithWords)
{
    TranscriptAnalysis analysis = analysisOf(store->revision());
    // Present but empty, unlike the reset() below, which leaves no purpose at all. Both must hide
    // the row, so having a value is not enough to show it.
    analysis.purpose = QString();
    store->setTranscriptAnalysis(analysis);
    EXPECT_FALSE(panel->purposeRow()->isVisible());
    analysis.purpose.reset();
    store->setTranscriptAnalysis(analysis);
    EXPECT_FALSE(panel->purposeRow()->isVisible());
    analysis.suggestions.clear();
    store->setTranscriptAnalysis(analysis);
    EXPECT_TRUE(panel->nothingToTrim()->isVisible());
}

TEST_F(AutoTrimPanelTest, ScriptWordsStrikeOnClickAndJumpOnDoubleClick)
{
    store->setTranscriptAnalysis(analysisOf(store->revision()));
    test::click(panel->modeChips()->buttons()[1]);
    relayout(*panel);
    ASSERT_NE(panel->script(), nullptr);
    EXPECT_EQ(panel->script()->hint()->text(), QStringLiteral("Click words to cut them \u00B7 double-click to jump there"));
    EXPECT_EQ(panel->script()->applyButton()->text(), QStringLiteral("Click words to cut them"));
    EXPECT_FALSE(panel->script()->applyButton()->isEnabled());

    // A click restyles the words in place: the chips are not built anew
    // (a long transcript has thousands).
    const QPointer<WordChip> firstChip = panel->script()->chips()[0];
    clickChip(9); // "Great"
    EXPECT_EQ(stored().struck, (QSet<int>{9}));
    ASSERT_FALSE(firstChip.isNull());
    EXPECT_EQ(panel->script()->chips()[0], firstChip.data());
    clickChip(10); // "stuff.", the last word
    EXPECT_EQ(stored().struck, (QSet<int>{9, 10}));
    // From "Great" to 0.1 s past "stuff.": 1.0 s.
    EXPECT_EQ(panel->script()->applyButton()->text(), QStringLiteral("Cut 2 words \u00B7 \u22121.0s"));
    EXPECT_TRUE(panel->script()->applyButton()->isEnabled());
    EXPECT_TRUE(panel->script()->chips()[9]->look().struck);
    EXPECT_EQ(panel->script()->chips()[9]->textColour(), Theme::accent());
    // Covered by the included AI pick (and struck): accent on yellow.
    EXPECT_TRUE(panel->script()->chips()[9]->look().covered);

    // A double-click seeks and strikes nothing.
    WordChip* word = panel->script()->chips()[2];
    QTest::mouseDClick(word, Qt::LeftButton, {}, word->rect().center());
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 80);
    EXPECT_DOUBLE_EQ(store->playhead(), 1.4);
    EXPECT_FALSE(stored().struck.contains(2));
    // A word is current from its start up to but not including its end: 1.4 counts, 1.6 does not.
    EXPECT_TRUE(panel->script()->chips()[2]->look().current);
    EXPECT_EQ(panel->script()->chips()[2]->fillColour(), Theme::white());
    store->setPlayhead(1.6); // its end: no longer current
    EXPECT_FALSE(panel->script()->chips()[2]->look().current);
    test::saveScreenshot(*panel, QStringLiteral("panel-ai-trim-script"));

    // Struck words survive another mode and another panel.
    test::click(panel->modeChips()->buttons()[0]);
    // The new panel is made before the assignment destroys the old one. Struck words live in the
    // store's analysis and carry over; the mode belongs to the panel and starts at the suggestions
    // again.
    panel = show<AutoTrimPanel>();
    EXPECT_EQ(stored().struck, (QSet<int>{9, 10}));
    EXPECT_EQ(panel->mode(), AutoTrimPanel::Mode::suggestions);

    test::click(panel->modeChips()->buttons()[1]);
    relayout(*panel);
    test::click(panel->script()->applyButton());
    // The one range 5.5–6.5 goes: 9 − 1.0 leaves 8.0 s, and 11 − 2 words leaves 9.
    EXPECT_NEAR(project().duration(), 8.0, 1e-9);
    EXPECT_TRUE(stored().struck.isEmpty());
    EXPECT_EQ(stored().words.size(), 9);
    EXPECT_EQ(panel->script()->applyButton()->text(), QStringLiteral("Click words to cut them"));
    // The suggestions stay (the pick lay inside the cut and went).
    EXPECT_EQ(stored().suggestions.size(), 5);
}

TEST_F(AutoTrimPanelTest, ApplyingSuggestionsClearsStruckWords)
{
    TranscriptAnalysis analysis = analysisOf(store->revision());
    // Words 0 and 1 are "So" and "um" of the first take, which the retake's cut removes. Positions
    // kept past that would point at other words, so applying has to empty the set.
    analysis.struck = {0, 1};
    store->setTranscriptAnalysis(analysis);
    relayout(*panel);
    test::click(panel->applyButton());
    EXPECT_TRUE(stored().struck.isEmpty());
}

TEST_F(AutoTrimPanelTest, ScriptTitlesCountWordsAndSumRanges)
{
    EXPECT_EQ(ScriptView::applyTitle(0, {}), QStringLiteral("Click words to cut them"));
    EXPECT_EQ(ScriptView::applyTitle(1, {{1, 0.5}}), QStringLiteral("Cut 1 word \u00B7 \u22120.5s"));
    // These ranges are start and length, not start and end: 0.5 + 0.24 = 0.74, shown as 0.7
    // whatever the starts are.
    EXPECT_EQ(ScriptView::applyTitle(2, {{1, 0.5}, {3, 0.24}}), QStringLiteral("Cut 2 words \u00B7 \u22120.7s"));
    // Striking and restoring one word leaves nothing struck; without an
    // analysis nothing happens.
    ScriptView::toggleStruck(*store, 3);
    EXPECT_FALSE(store->transcriptAnalysis().has_value());
    store->setTranscriptAnalysis(analysisOf(store->revision()));
    ScriptView::toggleStruck(*store, 3);
    ScriptView::toggleStruck(*store, 3);
    EXPECT_TRUE(stored().struck.isEmpty());
}

TEST_F(AutoTrimPanelTest, TheTimelineIsHeardOnceWithItsShareShownAndThenReused)
{
    // The panel's own analysis: the store's transcriber, as captions use it.
    AutoTrimPanel::setAnalyzer({});
    int heard = 0;
    QStringList statuses;
    store->setTranscriber([&](Project, TranscriptLanguage, TranscriptionControl control)
                              -> QCoro::Task<QList<TranscriptWord>> {
        ++heard;
        for (const double share : {0.25, 0.5}) {
            control.progress(share);
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(80);
            co_await timer;
            if (panel)
                statuses << panel->statusText()->text();
        }
        co_return transcript();
    });
    runToEnd();
    ASSERT_TRUE(store->transcriptAnalysis());
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(statuses.contains("Listening to your timeline\u2026 50%")) << statuses.join(" | ").toStdString();
    EXPECT_EQ(stored().words.size(), transcript().size());

    // Nothing changed in the timeline's sound: the words are not heard again.
    store->mutate([](Project&) {});
    // The empty edit gave the store a new revision, so the analysis is stale and there is
    // something to run again. The sound is the same, so the cached words serve and `heard` stays
    // at 1.
    runToEnd();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(stored().revision, store->revision());
    EXPECT_EQ(stored().words.size(), transcript().size());
}

TEST_F(AutoTrimPanelTest, TheLibraryTabCanAlwaysBeChosen)
{
    // Asked with nothing answering at the model's port, which still must not disable the tab; the
    // prompt and the note inside the panel tell what is missing.
    const LibraryPane::AITrimAvailability availability = AutoTrimPanel::tabAvailability();
    EXPECT_TRUE(availability.enabled);
    EXPECT_FALSE(availability.help.has_value());
}

} // namespace
} // namespace olvo
