// Quitting while a transcription runs: the studio model's quit step stops
// it, so that no worker thread keeps the program alive after its window.
#include "RecordingPlayer.h"
#include "analysis/CaptionError.h"
#include "engine/AssetLibrary.h"
#include "platform/media/MediaFixtures.h"
#include "platform/speech/SpeechFixtures.h"
#include "studio/StudioModel.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

namespace olvo {
namespace {

TEST(StudioQuitWork, QuittingStopsATranscriptionInFlight)
{
    // Eight clips of a spoken sentence: half a minute of speech, far more
    // than is heard before the quit.
    const QString sentence = test::spokenClip(test::firstSentence, 0.3, 0.3);
    ASSERT_FALSE(sentence.isEmpty());
    const QString assetID = AssetLibrary::shared().registerAsset(test::fileUrl(sentence));
    const double length = AssetLibrary::shared().probe(assetID).seconds.value_or(0);
    ASSERT_GT(length, 3);
    Project project = Project::makeNew();
    for (int i = 0; i < 8; ++i) {
        VideoClip clip;
        clip.assetID = assetID;
        clip.timelineRange = {i * length, length};
        project.videoClips.append(clip);
    }

    StudioModelOptions options;
    options.makePlayer = [] { return std::make_unique<test::RecordingPlayer>(); };
    StudioModel model(options);
    model.store().loadProject(project);

    double progress = 0;
    TranscriptionControl control;
    control.progress = [&](double fraction) { progress = fraction; };
    QCoro::Task<QList<TranscriptWord>> transcribing =
        model.store().transcribeTimeline(TranscriptLanguage::english, control);
    // Recognition has begun: the sound is written and the first words heard.
    QElapsedTimer waited;
    waited.start();
    while (progress < 0.25 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GE(progress, 0.25) << "the transcription did not start";

    QCoro::waitFor(model.prepareToQuit());
    try {
        const QList<TranscriptWord> words = test::awaitTask(std::move(transcribing));
        ADD_FAILURE() << "the transcription ran to its end: " << words.size() << " words";
    } catch (const CaptionError& error) {
        EXPECT_EQ(error.kind(), CaptionError::Kind::cancelled);
    }
    EXPECT_LT(progress, 1);
    // Nothing is left on the workers that the program waits for at exit.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    EXPECT_LT(progress, 1);
}

} // namespace
} // namespace olvo
