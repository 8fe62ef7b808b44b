// Transcription of a timeline of two clips carrying sentences spoken by
// Festival's HTS voice.
#include "analysis/CaptionGenerator.h"
#include "analysis/TimelineAudio.h"
#include "document/EditorStore.h"
#include "engine/AssetLibrary.h"
#include "platform/media/MediaFixtures.h"
#include "platform/speech/SpeechFixtures.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/system/TemporaryFiles.h"
#include "support/AwaitTask.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stop_token>

namespace olvo {
namespace {

// Seconds each spoken clip holds before and after its sentence. The clips are built with these
// values and the tests bound the word times with them, so both have to use the same ones.
constexpr double lead = 0.5;
constexpr double tail = 0.5;

// Lays two video clips end to end, one sentence in each, and transcribes them with options that
// point at the fixture's own library and temporary folder. Tests change `options` in place between
// calls; GoogleTest builds a new fixture for each test, so no change carries over.
class TranscriptionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const QString first = test::spokenClip(test::firstSentence, lead, tail);
        const QString second = test::spokenClip(test::secondSentence, lead, tail);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        firstID = library.registerAsset(test::fileUrl(first));
        secondID = library.registerAsset(test::fileUrl(second));
        // A probe that finds no length gives 0 here, which the two length checks below turn into a
        // failed setup instead of an empty clip.
        firstLength = library.probe(firstID).seconds.value_or(0);
        secondLength = library.probe(secondID).seconds.value_or(0);
        ASSERT_GT(firstLength, 3);
        ASSERT_GT(secondLength, 2);

        VideoClip a;
        a.assetID = firstID;
        a.timelineRange = {0, firstLength};
        VideoClip b;
        b.assetID = secondID;
        // A range is a start and a duration, so the second clip begins exactly where the first
        // ends: with lengths of 4 s and 3 s it covers 4 to 7 s.
        b.timelineRange = {firstLength, secondLength};
        project.videoClips = {a, b};

        // The options hold the addresses of fixture members, so a transcription must be over
        // before the fixture is destroyed.
        options.library = &library;
        options.files = &files;
        // The grammar is only written here. A test that wants recognition limited to the two
        // sentences sets `options.grammarPath` itself; the others run without it.
        grammar = test::writeGrammar(folder.filePath("known.gram"), {test::firstSentence, test::secondSentence});
    }

    QList<TranscriptWord> transcribe(const Project& p, TranscriptLanguage language = TranscriptLanguage::english,
                                     const std::stop_token& stop = {}, const std::function<void(double)>& progress = {})
    {
        // The generator takes the progress callback before the stop token, the other way round
        // from this helper.
        return CaptionGenerator::transcribeNow(p, language, progress, stop, options);
    }

    // What the private temporary folder holds.
    QStringList temporaryFiles() const { return QDir(files.folder()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    // Turns the CaptionError thrown by `run` into its kind, so that a test can compare it. When
    // nothing is thrown the test is marked as failed and a kind is still returned; an exception of
    // another type passes through to GoogleTest.
    CaptionError::Kind failure(const std::function<void()>& run)
    {
        try {
            run();
        } catch (const CaptionError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "no CaptionError";
        return CaptionError::Kind::failed;
    }

    test::TempDir folder;
    // Has to stay below `folder`: members are initialised in order of declaration, and this one
    // needs the folder's path.
    TemporaryFiles files{folder.filePath("tmp")};
    AssetLibrary library;
    QString firstID;
    QString secondID;
    double firstLength = 0;
    double secondLength = 0;
    Project project;
    QString grammar;
    CaptionGenerator::Options options;
};

// Joins the words with single spaces, the form in which the sentences are compared. A count of -1
// takes everything from `from` to the end.
std::string joined(const QList<TranscriptWord>& words, qsizetype from = 0, qsizetype count = -1)
{
    QStringList texts;
    for (const TranscriptWord& word : words.mid(from, count))
        texts << word.text;
    return texts.join(QLatin1Char(' ')).toStdString();
}

std::string bothSentences()
{
    return (test::firstSentence + QLatin1Char(' ') + test::secondSentence).toStdString();
}

TEST_F(TranscriptionTest, TheWordsOfEachClipFallInsideIt)
{
    const QList<TranscriptWord> words = transcribe(project);
    EXPECT_EQ(joined(words), bothSentences());
    // Split where the second clip begins.
    const qsizetype firstCount = std::count_if(words.cbegin(), words.cend(),
                                               [&](const TranscriptWord& w) { return w.start < firstLength; });
    // The count serves as an index, which holds only if the words come in time order; a
    // second-clip word placed too early would show up in this comparison.
    EXPECT_EQ(joined(words, 0, firstCount), test::firstSentence.toStdString());
    for (qsizetype i = 0; i < words.size(); ++i) {
        const bool inFirst = i < firstCount;
        const double clipStart = inFirst ? 0 : firstLength;
        const double clipEnd = inFirst ? firstLength : firstLength + secondLength;
        // A word must lie within the spoken part of its clip, give or take 0.15 s. For a first
        // clip of 4 s that means starting no earlier than 0.35 s and ending no later than 3.65 s.
        EXPECT_GE(words[i].start, clipStart + lead - 0.15) << words[i].text.toStdString();
        EXPECT_LE(words[i].end, clipEnd - tail + 0.15) << words[i].text.toStdString();
        EXPECT_LT(words[i].start, words[i].end);
    }
    // Success has to clean up as well as failure: the sound written for the recogniser must be
    // gone once the words are returned.
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(' ').toStdString();
}

TEST_F(TranscriptionTest, GrammarTimesMatchTheSpeechOfEachClip)
{
    options.grammarPath = grammar;
    const QList<TranscriptWord> words = transcribe(project);
    ASSERT_EQ(joined(words), bothSentences());

    // The same speech recognised on its own, shifted to where its clip lies.
    SpeechRecognizer recognizer({QStringLiteral("en-US"), grammar, {}});
    QList<TranscriptWord> expected;
    for (const auto& [sentence, start] : {std::pair{test::firstSentence, 0.0}, std::pair{test::secondSentence, firstLength}}) {
        // The samples already contain the lead, so only the clip's start is added: a word at 0.7 s
        // in the second sentence is expected at 4.7 s when the first clip lasts 4 s.
        for (const RecognizedWord& word : recognizer.recognize(test::spokenSamples(sentence, lead)))
            expected.append({word.text, start + word.start, start + word.end});
    }
    // Stops the test on a different count, since the loop below indexes both lists together.
    ASSERT_EQ(expected.size(), words.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        // To a few frames: the mix is resampled twice, and the recogniser
        // places a boundary a little differently in another context.
        EXPECT_NEAR(words[i].start, expected[i].start, 0.1) << words[i].text.toStdString();
        // A sentence's last word ends wherever its trailing silence lets it.
        EXPECT_NEAR(words[i].end, expected[i].end, 0.15) << words[i].text.toStdString();
    }
}

TEST_F(TranscriptionTest, ChunksAreOffsetToTheirPlaceOnTheTimeline)
{
    options.grammarPath = grammar;
    // The reference, made with the default chunk length before the option is changed.
    const QList<TranscriptWord> whole = transcribe(project);
    // One chunk per clip: the second chunk's words are offset by its start.
    options.chunkSeconds = firstLength;
    const QList<TranscriptWord> chunked = transcribe(project);
    ASSERT_EQ(joined(chunked), joined(whole));
    for (qsizetype i = 0; i < whole.size(); ++i)
        EXPECT_NEAR(chunked[i].start, whole[i].start, 0.1) << whole[i].text.toStdString();
    // A chunk of silence between the clips adds nothing, and the chunk after
    // it is still heard.
    Project gap = project;
    // Chunks are still as long as the first clip, so the silence fills exactly one of them. With 4
    // s, speech lies in 0 to 4, nothing in 4 to 8, and the second clip starts at 8.
    gap.videoClips[1].timelineRange.start = 2 * firstLength;
    const QList<TranscriptWord> spaced = transcribe(gap);
    ASSERT_EQ(joined(spaced), joined(whole));
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // Only the second clip moved, from one first-clip length to two, so its words shift by
        // that length: 4.7 s becomes 8.7 s.
        const double shift = whole[i].start < firstLength ? 0 : firstLength;
        EXPECT_NEAR(spaced[i].start, whole[i].start + shift, 0.1) << whole[i].text.toStdString();
    }
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(TranscriptionTest, FailuresLeaveNoTemporaryAudio)
{
    Project silent;
    // A text overlay gives the project content but no sound, so this case differs from the empty
    // project below, though both must end in the same error.
    silent.textOverlays.append(TextOverlay{});
    EXPECT_EQ(failure([&] { transcribe(silent); }), CaptionError::Kind::noAudio);
    EXPECT_EQ(failure([&] { transcribe(Project{}); }), CaptionError::Kind::noAudio);
    // The project has sound and works in English, so the error here comes from the language alone.
    for (const TranscriptLanguage language : {TranscriptLanguage::italian, TranscriptLanguage::spanish,
                                              TranscriptLanguage::french, TranscriptLanguage::german})
        EXPECT_EQ(failure([&] { transcribe(project, language); }), CaptionError::Kind::recognizerUnavailable);
    // A folder that does not exist makes even English unavailable. The option is cleared
    // afterwards, or the cancellation cases would fail with this error instead of theirs.
    options.modelFolder = folder.filePath("no-models");
    EXPECT_EQ(failure([&] { transcribe(project); }), CaptionError::Kind::recognizerUnavailable);
    options.modelFolder.clear();

    // Cancelled before it starts, while the sound is written, and while it
    // is recognised.
    std::stop_source before;
    before.request_stop();
    EXPECT_EQ(failure([&] { transcribe(project, TranscriptLanguage::english, before.get_token()); }),
              CaptionError::Kind::cancelled);
    for (const double at : {0.05, 0.5}) {
        std::stop_source stop;
        QStringList seen;
        const auto progress = [&](double fraction) {
            // Stopping from inside the progress callback fixes the point of the cancellation. The
            // second condition keeps `seen` as it was at the first report past the threshold, as a
            // later report could find the folder already emptied.
            if (fraction >= at && !stop.stop_requested()) {
                seen = temporaryFiles();
                stop.request_stop();
            }
        };
        // The clips are longer than 3 s and 2 s, so the timeline exceeds 5 s and chunks of 2 s
        // split it into at least three.
        options.chunkSeconds = 2;
        EXPECT_EQ(failure([&] { transcribe(project, TranscriptLanguage::english, stop.get_token(), progress); }),
                  CaptionError::Kind::cancelled)
            << at;
        EXPECT_EQ(seen.size(), 1) << at; // the sound was being written or read
        EXPECT_TRUE(temporaryFiles().isEmpty()) << at;
    }
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

// How many words must change to make one list the other.
qsizetype editDistance(const QStringList& a, const QStringList& b)
{
    // One row of the edit distance table: after step i, `row[j]` is the cost of turning the first
    // i words of `a` into the first j of `b`. The extra cell stands for no words, so empty lists
    // work too.
    std::vector<qsizetype> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Keeps the cell up and to the left, which the next assignment overwrites.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[size_t(j)];
            // The cheapest of dropping a word of `a`, adding one of `b`, or pairing the two, which
            // is free when they are equal. For "the cat" and "the dog" the row goes from 0 1 2 to
            // 1 0 1 and then 2 1 1, so the distance is 1.
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

QStringList texts(const QList<TranscriptWord>& words)
{
    QStringList result;
    for (const TranscriptWord& word : words)
        result << word.text;
    return result;
}

// The recogniser hears a clip's speech the same after 20 s of a song and
// tones, of pink noise or of noise under the song as alone, and hears no
// words in what came before: none of it reaches the recogniser as speech,
// and what the recogniser learnt from it would not carry into the speech.
TEST_F(TranscriptionTest, SpeechAfterMusicOrNoiseIsHeardAsAloneAndTheyGiveNoWords)
{
    VideoClip speech;
    speech.assetID = firstID;
    speech.timelineRange = {0, firstLength};
    Project alone;
    alone.videoClips = {speech};
    const QList<TranscriptWord> aloneWords = transcribe(alone);
    const QStringList sentence = test::firstSentence.split(QLatin1Char(' '));
    // Recognition without a grammar may get up to two words wrong, so the later comparisons use
    // these words and not the sentence.
    EXPECT_LE(editDistance(texts(aloneWords), sentence), 2) << joined(aloneWords);

    constexpr double before = 20;
    // Leaves one second of silence between the end of the bed and the speech clip.
    constexpr double speechStart = before + 1;
    for (const auto& [name, sound] : {std::pair{"a song and tones", test::musicAndTones(14, 6)},
                                      std::pair{"pink noise", test::pinkNoise(before)},
                                      std::pair{"noise under a song", test::noiseUnderMusic(before)}}) {
        ASSERT_FALSE(sound.isEmpty()) << name;
        AudioClip bed;
        bed.assetID = library.registerAsset(test::fileUrl(sound));
        bed.timelineRange = {0, before};
        Project behind;
        // The clip is the one heard alone, moved from 0 to 21 s.
        speech.timelineRange.start = speechStart;
        behind.videoClips = {speech};
        behind.audioClips = {bed};
        const QList<TranscriptWord> words = transcribe(behind);

        for (const TranscriptWord& word : words)
            EXPECT_GE(word.start, speechStart + lead - 0.15) << name << ": " << word.text.toStdString() << " at " << word.start;
        ASSERT_EQ(joined(words), joined(aloneWords)) << name;
        for (qsizetype i = 0; i < words.size(); ++i) {
            // Far tighter than the other tests, because the same clip is compared with itself: a
            // word at 0.6 s alone must start between 21.58 and 21.62 s.
            EXPECT_NEAR(words[i].start, aloneWords[i].start + speechStart, 0.02) << name << ": " << words[i].text.toStdString();
            EXPECT_NEAR(words[i].end, aloneWords[i].end + speechStart, 0.02) << name << ": " << words[i].text.toStdString();
        }
    }
}

// A passage muted with volume keyframes is heard as silence: the first
// clip's sentence gives no words, and a transcript the store kept from
// before the mute is not reused.
TEST_F(TranscriptionTest, APassageMutedWithKeyframesGivesNoWords)
{
    options.grammarPath = grammar;
    EditorStore store(project);
    store.rememberTranscript(transcribe(project), project, TranscriptLanguage::english);
    ASSERT_EQ(joined(*store.cachedTranscriptWords(TranscriptLanguage::english)), bothSentences());

    store.mutate([&](Project& p) {
        // The first argument is the value and the second the time, so volume is 0 at both ends of
        // the clip and stays 0 between them. The second clip keeps its sound.
        p.videoClips[0].volume.setKeyframe(0, 0);
        p.videoClips[0].volume.setKeyframe(0, firstLength);
    });
    EXPECT_FALSE(store.cachedTranscriptWords(TranscriptLanguage::english).has_value());
    const QList<TranscriptWord> words = transcribe(store.project());
    EXPECT_EQ(joined(words), test::secondSentence.toStdString());
    for (const TranscriptWord& word : words)
        EXPECT_GE(word.start, firstLength) << word.text.toStdString();
}

TEST_F(TranscriptionTest, SoundWithoutSpeechGivesNoWords)
{
    // Generated silence is still a real audio stream, so the result must be an empty list and not
    // the noAudio error.
    const QString quiet = test::cachedMedia({"-f", "lavfi", "-i", "anullsrc=r=32000:cl=mono", "-t", "3", "-c:a", "aac"},
                                            QStringLiteral("m4a"));
    AudioClip clip;
    clip.assetID = library.registerAsset(test::fileUrl(quiet));
    clip.timelineRange = {0, 3};
    Project p;
    p.audioClips = {clip};
    EXPECT_TRUE(transcribe(p).isEmpty());
}

TEST_F(TranscriptionTest, TheStoreTranscribesOffTheGuiThreadOnceAndReportsProgress)
{
    options.grammarPath = grammar;
    EditorStore store(project);
    int recognitions = 0;
    const TimelineTranscriber real = CaptionGenerator::transcriber(options);
    // Counts the calls before passing them on, which lets the test tell a cached answer from a new
    // recognition.
    store.setTranscriber([&](Project p, TranscriptLanguage language, TranscriptionControl control) {
        ++recognitions;
        return real(std::move(p), language, std::move(control));
    });

    // The GUI thread keeps turning while the words are made elsewhere.
    int ticks = 0;
    // Fires only while the event loop turns, so its count shows whether the GUI thread was
    // blocked.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QList<double> progress;
    TranscriptionControl control;
    control.progress = [&](double fraction) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        progress.append(fraction);
    };
    const QList<TranscriptWord> words = test::awaitTask(store.transcribeTimeline(TranscriptLanguage::english, control));
    EXPECT_EQ(joined(words), bothSentences());
    EXPECT_GT(ticks, 3);
    ASSERT_FALSE(progress.isEmpty());
    // Equal neighbours pass: progress may repeat a value but never fall back.
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
    EXPECT_DOUBLE_EQ(progress.last(), 1);

    // The second time the cache answers: nothing is recognised again.
    EXPECT_EQ(test::awaitTask(store.transcribeTimeline(TranscriptLanguage::english)), words);
    EXPECT_EQ(recognitions, 1);

    // A cancelled run throws and remembers nothing.
    store.mutate([](Project& p) { p.videoClips[1].timelineRange.duration -= 0.5; });
    std::stop_source stop;
    TranscriptionControl cancelling;
    cancelling.stopToken = stop.get_token();
    // The first report already asks for the stop, so the run is under way when it is cancelled.
    cancelling.progress = [&](double) { stop.request_stop(); };
    EXPECT_THROW(test::awaitTask(store.transcribeTimeline(TranscriptLanguage::english, cancelling)), CaptionError);
    EXPECT_FALSE(store.cachedTranscriptWords(TranscriptLanguage::english).has_value());
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

} // namespace
} // namespace olvo
