/*
 * Checks how the captions panel moves between idle, working, done and failed, and what reaches the
 * project on the way. The fixture gives the store a transcriber that waits on a timer and then
 * answers or throws, steered by members that a test sets beforehand. A click or startGenerating()
 * puts the panel to work, and finish() turns the event loop until it leaves that state. Words once
 * heard are reused for the same language, so a test that needs a second transcription switches the
 * language first.
 */
#include "editor/panels/CaptionsPanel.h"

#include "PanelTestSupport.h"
#include "analysis/CaptionError.h"
#include "analysis/CaptionGenerator.h"
#include "document/ProjectCaptions.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "support/FreshSettings.h"
#include "ui/StudioStyle.h"

#include <QLabel>
#include <QSettings>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace olvo {
namespace {

// The panel over a transcriber that answers after a moment, as a real one
// does off the GUI thread: with `words`, or by throwing `error`; `during`
// runs while it works.
class CaptionsPanelTest : public test::PanelFixture {
protected:
    void SetUp() override
    {
        test::clearSettingsOf(QStringLiteral("Olvo Captions Panel Tests"));
        test::PanelFixture::SetUp();
        store->setTranscriber([this](Project, TranscriptLanguage, TranscriptionControl control)
                                  -> QCoro::Task<QList<TranscriptWord>> {
            ++transcriptions;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delayMs);
            co_await timer;
            ++ended;
            if (during)
                during();
            // The stop comes before `error`: a stopped run ends as cancelled even when a test has
            // meanwhile set an error for the next one.
            if (control.stopToken.stop_requested())
                throw CaptionError(CaptionError::Kind::cancelled);
            if (error)
                throw CaptionError(*error);
            QList<TranscriptWord> heard = words;
            co_return heard;
        });
        panel = show<CaptionsPanel>();
    }

    // Waits for the running generation (one answered from the store's cache
    // has already ended).
    void finish()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->state().kind != CaptionsPanel::Phase::Kind::working; }, 5000));
        test::PanelFixture::relayout(*panel);
    }

    QList<TextOverlay> captions() const
    {
        QList<TextOverlay> result;
        for (const TextOverlay& text : project().textOverlays)
            if (text.isCaption)
                result.append(text);
        return result;
    }

    QList<TranscriptWord> words{{"So", 0.2, 0.4}, {"I", 0.5, 0.6}, {"think.", 0.7, 1.0}, {"Yes", 3, 3.3}};
    std::optional<CaptionError::Kind> error;
    std::function<void()> during;
    int transcriptions = 0;
    int ended = 0;      // transcriptions that have answered
    // Read when a transcription starts, so changing it leaves a run already waiting at its old
    // delay.
    int delayMs = 30;   // how long the next transcription takes
    std::unique_ptr<CaptionsPanel> panel;
};

TEST_F(CaptionsPanelTest, GenerationGoesFromIdleThroughWorkingToDone)
{
    EXPECT_EQ(panel->state(), CaptionsPanel::Phase{});
    EXPECT_TRUE(panel->generateButton()->isVisible());
    EXPECT_FALSE(panel->removeButton()->isVisible());
    EXPECT_FALSE(panel->fixButton()->isVisible());
    const qint64 revision = store->revision();

    test::click(panel->generateButton());
    EXPECT_TRUE(panel->statusText()->text().startsWith(QStringLiteral("Transcribing\u2026")));
    EXPECT_TRUE(panel->cancelButton()->isVisible());
    EXPECT_FALSE(panel->generateButton()->isVisible());
    finish();

    EXPECT_EQ(panel->state(), (CaptionsPanel::Phase{CaptionsPanel::Phase::Kind::done, 2, {}}));
    EXPECT_EQ(panel->statusText()->text(), "Added 2 captions");
    EXPECT_EQ(panel->statusText()->font(), studioFont(13, QFont::DemiBold));
    // Both captions go in with one edit, so the revision rises by one and not by two.
    EXPECT_EQ(store->revision(), revision + 1);
    const QList<TextOverlay> made = captions();
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[0].text, "So I think.");
    EXPECT_EQ(made[0].fontName, "AvenirNext-Heavy"); // bold, the first style
    EXPECT_EQ(panel->removeButton()->text(), "Remove all 2 captions");
    EXPECT_TRUE(panel->removeButton()->isVisible());

    // Another stop rebuilds the captions from the cached words.
    panel->commitWordsPerCaption(0);
    finish();
    EXPECT_EQ(captions().size(), 4);
    // The rebuild took the words from the store's cache, so the transcriber was asked just once.
    // The 0 passed above is the place of a stop, which stands for one word per caption, the 1
    // saved below.
    EXPECT_EQ(transcriptions, 1);
    EXPECT_EQ(QSettings().value(CaptionGenerator::kWordsKey).toInt(), 1);

    // Lower case in English keeps the lone I.
    test::click(panel->caseChips()->buttons()[1]);
    // At one word per caption "I" stands alone in the second caption and keeps its capital, while
    // "So" in the first becomes "so".
    EXPECT_EQ(captions()[1].text, "I");
    EXPECT_EQ(captions()[0].text, "so");

    test::click(panel->removeButton());
    EXPECT_TRUE(captions().isEmpty());
    EXPECT_EQ(panel->state(), CaptionsPanel::Phase{});
    EXPECT_TRUE(panel->generateButton()->isVisible());
}

TEST_F(CaptionsPanelTest, FailuresAreSaidInThePanelAndChangeNothing)
{
    struct Case {
        std::optional<CaptionError::Kind> error;
        bool changesTimeline;
        bool speaks;
        const char* message;
    };
    // Order matters: the case without speech clears `words` and nothing fills them again, so it
    // has to stay last. The fourth edits a clip while the transcriber works, so the words no
    // longer fit the timeline and are turned down.
    const Case cases[] = {
        {CaptionError::Kind::recognizerUnavailable, false, true, "Deutsch transcription isn't available on this computer yet."},
        {CaptionError::Kind::noAudio, false, true, "This project has no audio to transcribe."},
        {CaptionError::Kind::failed, false, true, "Captioning failed. Please try again."},
        {std::nullopt, true, true, "The timeline changed while it was transcribed.\nTry again to caption it as it is now."},
        {std::nullopt, false, false, "No speech was detected in this project."},
    };
    test::click(panel->languageChips()->buttons()[4]);
    EXPECT_EQ(panel->language(), TranscriptLanguage::german);
    EXPECT_EQ(CaptionGenerator::savedLanguage(), TranscriptLanguage::german);
    for (const Case& c : cases) {
        error = c.error;
        if (!c.speaks)
            words.clear();
        during = c.changesTimeline ? std::function<void()>([this] {
            store->mutate([](Project& p) { p.videoClips[1].timelineRange.duration = 3; });
        })
                                   : nullptr;
        store->loadProject(project());
        const Project before = project();
        panel->startGenerating();
        finish();
        EXPECT_EQ(panel->state().kind, CaptionsPanel::Phase::Kind::failed) << c.message;
        EXPECT_EQ(panel->statusText()->text(), QString::fromUtf8(c.message));
        EXPECT_TRUE(panel->retryButton()->isVisible());
        EXPECT_TRUE(captions().isEmpty());
        if (!c.changesTimeline)
            EXPECT_EQ(project(), before);
    }
}

TEST_F(CaptionsPanelTest, RemoveAllDuringTheGenerationStopsItAndANewOneRunsAlone)
{
    test::click(panel->generateButton());
    finish();
    ASSERT_EQ(captions().size(), 2);

    // Another language is transcribed anew (the first is cached).
    test::click(panel->languageChips()->buttons()[4]);
    ASSERT_NE(panel->state().kind, CaptionsPanel::Phase::Kind::working);
    panel->startGenerating();
    ASSERT_EQ(panel->state().kind, CaptionsPanel::Phase::Kind::working);
    // The captions of the first run are still there to be removed; the same click also stops the
    // run under way.
    test::click(panel->removeButton());
    EXPECT_EQ(panel->state(), CaptionsPanel::Phase{});
    EXPECT_TRUE(panel->generateButton()->isVisible());

    // A new generation started at once is the only one the panel shows: the
    // stopped one ends without a word and without captions.
    error = CaptionError::Kind::failed;
    // The stopped run is already waiting on its 30 ms; the new one takes 600. That gap lets the
    // test look at the panel after the first has ended and while the second still works.
    delayMs = 600;
    const int endedBefore = ended;
    test::click(panel->generateButton());
    ASSERT_EQ(panel->state().kind, CaptionsPanel::Phase::Kind::working);
    // From 1 to 2: the first generation ended earlier, and this is the stopped one. Its cancelled
    // error must not reach the panel, which shows the newer run by now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == endedBefore + 1; }, 5000)) << "the stopped one ended";
    EXPECT_EQ(panel->state().kind, CaptionsPanel::Phase::Kind::working);
    EXPECT_TRUE(panel->cancelButton()->isVisible());
    EXPECT_TRUE(captions().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->state().kind == CaptionsPanel::Phase::Kind::failed; }, 5000));
    EXPECT_EQ(panel->statusText()->text(), "Captioning failed. Please try again.");
    EXPECT_TRUE(captions().isEmpty());
}

TEST_F(CaptionsPanelTest, AnotherProjectBringsThePanelBackToIdle)
{
    test::click(panel->generateButton());
    finish();
    ASSERT_EQ(panel->state().kind, CaptionsPanel::Phase::Kind::done);

    // "Added 2 captions" says nothing of a new project.
    const Project first = project();
    store->loadProject(Project::makeNew());
    test::PanelFixture::relayout(*panel);
    EXPECT_EQ(panel->state(), CaptionsPanel::Phase{});
    EXPECT_TRUE(panel->generateButton()->isVisible());

    // A generation under way for the project that was open stops with it,
    // and puts no captions into the one opened meanwhile.
    Project other = first;
    // The same timeline without its captions and under a new id, so a caption found later could
    // have come from nowhere but the stopped run.
    other.id = QUuid::createUuid();
    other.textOverlays.clear();
    store->loadProject(first);
    // French has not been heard yet; in English the cached words could answer, and there would be
    // no run to interrupt.
    test::click(panel->languageChips()->buttons()[3]);
    panel->startGenerating();
    ASSERT_EQ(panel->state().kind, CaptionsPanel::Phase::Kind::working);
    store->loadProject(other);
    EXPECT_EQ(panel->state(), CaptionsPanel::Phase{});
    // Longer than the 30 ms the transcription takes, so it has had time to answer before the
    // checks.
    QTest::qWait(100);
    EXPECT_EQ(panel->state(), CaptionsPanel::Phase{});
    EXPECT_TRUE(captions().isEmpty());
}

TEST_F(CaptionsPanelTest, CancellingStopsTheTranscriptionAndInsertsNothing)
{
    test::click(panel->generateButton());
    test::click(panel->cancelButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->state().kind != CaptionsPanel::Phase::Kind::working; }, 5000));
    // Cancelling ends in idle, not in failed, although the transcriber reports it by throwing.
    EXPECT_EQ(panel->state(), CaptionsPanel::Phase{});
    EXPECT_TRUE(captions().isEmpty());
}

TEST_F(CaptionsPanelTest, StylesApplyOnlyToNewCaptionsAndFixShowsForOverlaps)
{
    test::click(panel->styleChips()->buttons()[1]);
    EXPECT_EQ(panel->style(), CaptionStyle::boxed);
    panel->startGenerating();
    finish();
    EXPECT_EQ(captions()[0].backgroundHex, "#000000");
    // One caption: the singular count stays plural in the button.
    store->mutate([](Project& p) { p.textOverlays.removeIf([&](const TextOverlay& t) { return t.isCaption && t.text == "Yes"; }); });
    test::PanelFixture::relayout(*panel);
    EXPECT_EQ(panel->removeButton()->text(), "Remove all 1 captions");
    EXPECT_FALSE(panel->fixButton()->isVisible());
    // Copies the remaining caption and starts it 0.2 s later, well within the first one's speech
    // of 0.2 to 1.0 s, so the two overlap. The new id keeps them apart as two overlays.
    store->mutate([](Project& p) {
        TextOverlay second = p.textOverlays.last();
        second.id = QUuid::createUuid();
        second.timelineRange.start += 0.2;
        p.textOverlays.append(second);
    });
    test::PanelFixture::relayout(*panel);
    ASSERT_TRUE(panel->fixButton()->isVisible());
    test::click(panel->fixButton());
    test::PanelFixture::relayout(*panel);
    EXPECT_FALSE(panel->fixButton()->isVisible());
}

} // namespace
} // namespace olvo
