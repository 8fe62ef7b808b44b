/*
 * Checks how EditorStore keeps a transcript and decides whether it still fits the timeline. The
 * store holds one transcript, filed under a key made of the language's locale and the project's
 * sound signature, and a lookup succeeds when that key equals the key of the current project. The
 * early tests put words in directly through rememberTranscript. The later ones call
 * transcribeTimeline with a scripted coroutine, which shows when the cache spares a call, when a
 * result is returned but not kept, and how errors reach the caller.
 */
#include "document/EditorStore.h"

#include "DocumentBuilders.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include "support/AwaitTask.h"

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace olvo {
namespace {

using test::makeClip;

// The tests index videoClips[0], videoClips[1] and audioClips[0], so this project must keep at
// least two video clips and one audio clip.
Project spokenProject()
{
    Project p;
    p.videoClips = {makeClip("file:///talk.mp4", 0, 6), makeClip("file:///more.mp4", 6, 4)};
    AudioClip music;
    music.assetID = "file:///music.m4a";
    music.timelineRange = {0, 10};
    p.audioClips = {music};
    return p;
}

const QList<TranscriptWord> kWords{{"hello", 0.2, 0.6}, {"there", 0.7, 1.1}};

TEST(EditorStoreTranscriptsTest, KeyIsTheLocaleThenTheSignature)
{
    const Project p = spokenProject();
    const std::pair<TranscriptLanguage, const char*> cases[] = {
        {TranscriptLanguage::english, "en-US|"}, {TranscriptLanguage::italian, "it-IT|"},
        {TranscriptLanguage::spanish, "es-ES|"}, {TranscriptLanguage::french, "fr-FR|"},
        {TranscriptLanguage::german, "de-DE|"},
    };
    // For French the expected key is "fr-FR|" followed by the signature, so two languages never
    // share a key for the same sound.
    for (const auto& [language, prefix] : cases)
        EXPECT_EQ(EditorStore::transcriptKey(language, p), prefix + p.transcriptSignature()) << prefix;
    // Parsing wants the whole locale: "fr-FR" is found, while the bare "fr" gives no value rather
    // than a nearest match.
    EXPECT_EQ(fromRawValue<TranscriptLanguage>(QStringLiteral("fr-FR")), TranscriptLanguage::french);
    EXPECT_FALSE(fromRawValue<TranscriptLanguage>(QStringLiteral("fr")).has_value());
}

TEST(EditorStoreTranscriptsTest, CachedWordsNeedTheSameLanguageAndSound)
{
    EditorStore store(spokenProject());
    // A miss is an empty optional, which callers can tell apart from a transcript that has no
    // words.
    EXPECT_FALSE(store.cachedTranscriptWords(TranscriptLanguage::english).has_value());

    QSignalSpy spy(&store, &EditorStore::cachedTranscriptChanged);
    store.rememberTranscript(kWords, store.project(), TranscriptLanguage::french);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store.cachedTranscriptWords(TranscriptLanguage::french), kWords);
    EXPECT_FALSE(store.cachedTranscriptWords(TranscriptLanguage::english).has_value());

    // A text or an effect does not change the sound: the words still fit.
    store.mutate([](Project& p) {
        p.textOverlays.append(test::makeText(1, 2));
        p.videoClips[0].color.brightness = AnimatedNumber{0.3};
    });
    EXPECT_EQ(store.cachedTranscriptWords(TranscriptLanguage::french), kWords);

    // A trim of a clip's media start does; undo brings the fit back.
    store.mutate([](Project& p) { p.videoClips[0].sourceStart = 1; });
    // The entry is not thrown away on a mismatch. The lookup fails while the keys differ, which is
    // why the undo below makes the same words available again without another rememberTranscript.
    EXPECT_FALSE(store.cachedTranscriptWords(TranscriptLanguage::french).has_value());
    store.undo();
    EXPECT_EQ(store.cachedTranscriptWords(TranscriptLanguage::french), kWords);

    // Muting a passage with volume keyframes, or fading the music, changes
    // what is heard: the words no longer fit.
    store.mutate([](Project& p) {
        // setKeyframe takes the value first and the time second: value 1 at time 1, then value 0
        // at time 1.1.
        p.videoClips[0].volume.setKeyframe(1, 1);
        p.videoClips[0].volume.setKeyframe(0, 1.1);
    });
    EXPECT_FALSE(store.cachedTranscriptWords(TranscriptLanguage::french).has_value());
    // Takes the volume keyframes back first, so that the fade is tested on its own against the
    // remembered sound.
    store.undo();
    store.mutate([](Project& p) { p.audioClips[0].fadeIn = 2; });
    EXPECT_FALSE(store.cachedTranscriptWords(TranscriptLanguage::french).has_value());
}

TEST(EditorStoreTranscriptsTest, AnotherTranscriptReplacesTheCachedOne)
{
    EditorStore store(spokenProject());
    store.rememberTranscript(kWords, store.project(), TranscriptLanguage::english);
    const QList<TranscriptWord> italian{{"ciao", 0.1, 0.4}};
    store.rememberTranscript(italian, store.project(), TranscriptLanguage::italian);
    EXPECT_EQ(store.cachedTranscriptWords(TranscriptLanguage::italian), italian);
    // There is a single slot and not one per language, so storing Italian has pushed the English
    // words out although the sound is the same.
    EXPECT_FALSE(store.cachedTranscriptWords(TranscriptLanguage::english).has_value());
}

TEST(EditorStoreTranscriptsTest, WordsOfAnOutdatedTimelineAreNotRemembered)
{
    EditorStore store(spokenProject());
    store.rememberTranscript(kWords, store.project(), TranscriptLanguage::english);
    // This copy must be taken before the mutation below. It stands for the timeline a slow
    // transcription was started with.
    const Project transcribed = store.project();
    // The timeline's sound changes while a second transcription runs.
    store.mutate([](Project& p) { p.audioClips[0].volume = AnimatedNumber{0.5}; });
    // Created after the first rememberTranscript, so the count covers the rejected call alone.
    QSignalSpy spy(&store, &EditorStore::cachedTranscriptChanged);
    store.rememberTranscript({{"late", 0, 1}}, transcribed, TranscriptLanguage::german);
    EXPECT_EQ(spy.count(), 0);
    // An assertion that stops the test, because the next lines dereference the optional.
    ASSERT_TRUE(store.cachedTranscript().has_value());
    EXPECT_EQ(store.cachedTranscript()->words, kWords);
    // The mutation did not rewrite the stored key: it is still the English one of the timeline
    // before the volume edit.
    EXPECT_EQ(store.cachedTranscript()->signature, EditorStore::transcriptKey(TranscriptLanguage::english, transcribed));
}

TEST(EditorStoreTranscriptsTest, TheCacheOutlivesAProjectLoad)
{
    EditorStore store(spokenProject());
    store.rememberTranscript(kWords, store.project(), TranscriptLanguage::english);
    store.loadProject(Project{});
    // Loading an empty project leaves the entry in place but makes its key differ. Loading a
    // separately built project with the same content makes it fit again, so the match depends on
    // content and not on the project instance.
    EXPECT_TRUE(store.cachedTranscript().has_value());
    EXPECT_FALSE(store.cachedTranscriptWords(TranscriptLanguage::english).has_value());
    store.loadProject(spokenProject());
    EXPECT_EQ(store.cachedTranscriptWords(TranscriptLanguage::english), kWords);
}

// A transcriber that counts its calls, waits a moment as a real one does
// (running `during` meanwhile) and answers with the words of its language.
struct ScriptedTranscriber {
    // Holds copies of the projects, so later edits in the store do not alter what was recorded.
    QList<std::pair<TranscriptLanguage, Project>> calls;
    std::function<void()> during;
    bool fails = false;

    // The returned function captures `this`, so the ScriptedTranscriber must stay alive and in
    // place for as long as the store may call it.
    TimelineTranscriber function()
    {
        // The parameters are taken by value so that the coroutine frame owns them across the
        // co_await. Captures are not copied into the frame: they live in the closure object, which
        // has to outlive the running task.
        return [this](Project project, TranscriptLanguage language, TranscriptionControl) -> QCoro::Task<QList<TranscriptWord>> {
            calls.append({language, project});
            QTimer timer;
            timer.setSingleShot(true);
            // The timer has to be started before it is awaited, since QCoro does not suspend on an
            // inactive one. The suspension lets the event loop run, as it would during real work.
            timer.start(5);
            co_await timer;
            // Runs after the wait and before the outcome is decided, so an edit made here falls
            // between the call and its result.
            if (during)
                during();
            // An exception leaving the coroutine is stored in its task and thrown again where the
            // task is awaited.
            if (fails)
                throw std::runtime_error("no recogniser");
            QList<TranscriptWord> words = kWords;
            if (language != TranscriptLanguage::english)
                words = {{"hallo", 0, 0.5}};
            co_return words;
        };
    }
};

TEST(EditorStoreTranscriptsTest, TranscribingTwiceAsksTheTranscriberOnce)
{
    EditorStore store(spokenProject());
    ScriptedTranscriber transcriber;
    store.setTranscriber(transcriber.function());

    EXPECT_EQ(test::awaitTask(store.transcribeTimeline(TranscriptLanguage::english)), kWords);
    ASSERT_EQ(transcriber.calls.size(), 1);
    EXPECT_EQ(transcriber.calls[0].second, store.project());
    EXPECT_EQ(test::awaitTask(store.transcribeTimeline(TranscriptLanguage::english)), kWords);
    // Still one call: the second request was answered from the cache.
    EXPECT_EQ(transcriber.calls.size(), 1);

    // Another language replaces the cached transcript.
    test::awaitTask(store.transcribeTimeline(TranscriptLanguage::german));
    test::awaitTask(store.transcribeTimeline(TranscriptLanguage::english));
    // English, German, then English again makes three, because the German result had replaced the
    // first English one.
    EXPECT_EQ(transcriber.calls.size(), 3);

    // Texts do not change the sound; a trim does.
    store.mutate([](Project& p) { p.textOverlays.append(TextOverlay{}); });
    test::awaitTask(store.transcribeTimeline(TranscriptLanguage::english));
    EXPECT_EQ(transcriber.calls.size(), 3);
    // Shortens the second clip from 4 to 3, which changes the signature and forces the fourth
    // call.
    store.mutate([](Project& p) { p.videoClips[1].timelineRange.duration = 3; });
    test::awaitTask(store.transcribeTimeline(TranscriptLanguage::english));
    EXPECT_EQ(transcriber.calls.size(), 4);
}

TEST(EditorStoreTranscriptsTest, ASoundEditDuringTranscriptionKeepsTheCacheButReturnsTheWords)
{
    EditorStore store(spokenProject());
    ScriptedTranscriber transcriber;
    transcriber.during = [&] { store.mutate([](Project& p) { p.audioClips[0].volume = AnimatedNumber{0.5}; }); };
    store.setTranscriber(transcriber.function());
    EXPECT_EQ(test::awaitTask(store.transcribeTimeline(TranscriptLanguage::english)), kWords);
    // The caller gets its words, yet they are not stored, because the project's sound no longer
    // matches the copy that was transcribed.
    EXPECT_FALSE(store.cachedTranscript().has_value());
    // The copy transcribed was the project before the edit.
    EXPECT_EQ(transcriber.calls[0].second.audioClips[0].volume.base, 1);
}

TEST(EditorStoreTranscriptsTest, TranscriberErrorsPassUnchanged)
{
    const Project project = spokenProject();
    EditorStore store(project);
    ScriptedTranscriber transcriber;
    transcriber.fails = true;
    store.setTranscriber(transcriber.function());
    EXPECT_THROW(test::awaitTask(store.transcribeTimeline(TranscriptLanguage::english)), std::runtime_error);
    EXPECT_FALSE(store.cachedTranscript().has_value());
    // A failed transcription leaves the project and its revision as they were, and nothing is
    // cached.
    EXPECT_EQ(store.project(), project);
    EXPECT_EQ(store.revision(), 0);

    // A store without a transcriber reports std::logic_error. That type is unrelated to the
    // std::runtime_error above, so the two failures can be told apart.
    EditorStore without(project);
    EXPECT_THROW(test::awaitTask(without.transcribeTimeline(TranscriptLanguage::english)), std::logic_error);
}

} // namespace
} // namespace olvo
