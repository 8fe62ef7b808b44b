// The sound panel: effect tones, music imports, the list of audio clips and
// the voiceover tab, with files made and read back for real.
#include "AudioPanelTestSupport.h"
#include "editor/panels/EffectTones.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelFaceButton.h"
#include "editor/panels/SoundPanel.h"
#include "platform/media/MediaWriter.h"
#include "support/AwaitTask.h"
#include "support/Screenshot.h"
#include "ui/PanelPrompt.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace olvo {
namespace {

using test::click;

// Works the sound panel against real files: tones and imported music are written to a private
// folder, decoded again and compared with the audio clips that the store's project receives. A
// tile or an import first produces a file, then an audio clip that starts at the playhead on a
// free lane, as one undo step. Imports and the recorder finish later than the click, so those
// tests wait for the result before checking it. The file number read here, 0 when the path cannot
// be examined, tells a reused file from one that was replaced.
ino_t inode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class SoundPanelTest : public test::AudioPanelFixture {
protected:
    // Builds a panel at a fixed size and returns it once it is exposed and laid out. A test that
    // imports through the button passes a chooser, which answers in place of a file dialog.
    std::unique_ptr<SoundPanel> showPanel(SoundPanel::FileChooser chooser = {})
    {
        SoundPanel::Options options;
        options.files = files.get();
        // A source name that does not exist keeps the tests off any real microphone and makes
        // recording fail in the same way everywhere.
        options.recorder.device = QStringLiteral("olvo-no-such-source");
        auto panel = std::make_unique<SoundPanel>(*store, options);
        if (chooser)
            panel->setFileChooser(std::move(chooser));
        // The panel is shown here without the editor behind it, so it paints the theme's surface
        // colour itself; the screenshots depend on that.
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, Theme::surface());
        panel->setPalette(palette);
        panel->resize(300, 400);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        relayout(*panel);
        return panel;
    }

    // Loads the project without audio clips, so that lanes are handed out from 0 and the empty
    // music list shows its prompt.
    void emptyAudio()
    {
        Project p = project();
        p.audioClips.clear();
        store->loadProject(p);
    }
};

TEST_F(SoundPanelTest, ATonesFileHoldsTheDecayingSine)
{
    const std::optional<QUrl> url = makeToneFile(220, 0.4, 44100, *files);
    ASSERT_TRUE(url);
    // The name is made of the frequency and the length in milliseconds: 220 Hz for 0.4 s gives 220
    // and 400.
    EXPECT_EQ(QFileInfo(url->toLocalFile()).fileName(), "tone-220-400.caf");
    EXPECT_EQ(QFileInfo(url->toLocalFile()).absolutePath(), files->folder());
    const MediaAsset asset(*url);
    const MediaTrack track = asset.tracks(MediaType::audio).at(0);
    EXPECT_EQ(track.codecName, "pcm_f32le");
    EXPECT_EQ(track.channelCount, 1);
    EXPECT_EQ(track.sampleRate, 44100);
    const test::DecodedSound sound = test::decode(*url);
    // 0.4 s at 44100 frames a second is 17640 frames, and the last index checked below is
    // therefore 17639.
    EXPECT_EQ(sound.frames, 17640);
    EXPECT_EQ(sound.stereo[0], 0.0f);
    float peak = 0;
    for (float s : sound.stereo)
        peak = std::max(peak, std::abs(s));
    EXPECT_LE(peak, 0.5f);
    // The first crest comes after a quarter period, about 1.1 ms, when the decay has taken only
    // about 1% off the 0.5. The peak is then near 0.494, well above this bound.
    EXPECT_GT(peak, 0.45f);
    for (int i : {1, 100, 5000, 17639}) {
        const double t = i / 44100.0;
        // The decoder gives two interleaved channels, so the left sample of frame i is at 2 · i.
        // The decay is tied to the length: at the end the factor is exp(-4), about 0.018, whatever
        // the duration.
        EXPECT_NEAR(sound.stereo[size_t(2 * i)], 0.5 * std::sin(6.283185307179586 * 220 * t) * std::exp(-4 * t / 0.4), 1e-6)
            << "frame " << i;
    }
    EXPECT_EQ(temporaryFiles(), QStringList{"tone-220-400.caf"}) << "no partial file left";

    struct Case {
        double frequency;
        double duration;
        const char* name;
        qint64 frames;
    };
    // The frame counts follow the length: 0.12 · 44100 = 5292, and one second is 44100.
    for (const Case& c : {Case{880, 0.12, "tone-880-120.caf", 5292}, Case{440, 1.0, "tone-440-1000.caf", 44100}}) {
        const std::optional<QUrl> made = makeToneFile(c.frequency, c.duration, 44100, *files);
        ASSERT_TRUE(made);
        EXPECT_EQ(QFileInfo(made->toLocalFile()).fileName(), c.name);
        EXPECT_EQ(test::decode(*made).frames, c.frames) << c.name;
    }
    // A frequency that is zero, negative or not finite gives no file at all.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(makeToneFile(bad, 0.4, 44100, *files)) << bad;
}

TEST_F(SoundPanelTest, AToneFileIsReusedOnlyWhenItIsATone)
{
    const QString path = QDir(files->folder()).filePath(QStringLiteral("tone-1320-500.caf"));
    // Another sound of the same format and length: reused unchanged.
    {
        MediaWriter::Options options;
        options.audio = MediaWriter::AudioSettings{MediaWriter::AudioCodec::pcmFloat, 44100, 1, 0};
        // The writer lives in its own block, so it is finished and gone before the file is read
        // again.
        MediaWriter writer(path, MediaWriter::FileType::caf, options);
        // 22050 frames are 0.5 s at 44100, the length that the file's name promises.
        const std::vector<float> silence(22050, 0.0f);
        writer.appendAudio(silence.data(), silence.size());
        writer.finish();
    }
    const ino_t silent = inode(path);
    ASSERT_EQ(makeToneFile(1320, 0.5, 44100, *files)->toLocalFile(), path);
    // An unchanged number means that no new file was put in its place; the silence checked next
    // also rules out writing a tone into the same file. Reuse is thus decided by format and
    // length, not by how the file sounds.
    EXPECT_EQ(inode(path), silent);
    EXPECT_LT(test::decode(QUrl::fromLocalFile(path)).level(0, 0.5), 1e-6);

    // A file that is not such a tone is written anew.
    for (const QByteArray& content : {QByteArray("not audio"), QByteArray()}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        ASSERT_EQ(makeToneFile(1320, 0.5, 44100, *files)->toLocalFile(), path);
        EXPECT_EQ(test::decode(QUrl::fromLocalFile(path)).frames, 22050);
    }
    // A shorter tone of the name.
    QFile::remove(path);
    ASSERT_TRUE(makeToneFile(1320, 0.25, 44100, *files));
    QFile::rename(QDir(files->folder()).filePath("tone-1320-250.caf"), path);
    ASSERT_TRUE(makeToneFile(1320, 0.5, 44100, *files));
    // The renamed tone had 0.25 s, or 11025 frames. Finding 22050 shows that a wrong length led to
    // a new file.
    EXPECT_EQ(test::decode(QUrl::fromLocalFile(path)).frames, 22050);
}

TEST_F(SoundPanelTest, EffectTilesAddTonesOnFreeLanes)
{
    emptyAudio();
    store->setPlayhead(2);
    auto panel = showPanel();
    click(panel->tabs()->buttons()[1]);
    EXPECT_EQ(panel->tab(), SoundPanel::Tab::effects);
    ASSERT_EQ(panel->toneTiles()->buttons().size(), 6);
    EXPECT_EQ(panel->toneTiles()->choices()[0], (PanelChoice{"Whoosh", "waveform"}));
    // All three clicks happen with the playhead at 2 s, so the clips overlap and each one has to
    // take the next free lane: 0, 1 and 2.
    click(panel->toneTiles()->buttons()[0]);
    click(panel->toneTiles()->buttons()[0]);
    click(panel->toneTiles()->buttons()[1]);
    ASSERT_EQ(project().audioClips.size(), 3);
    const AudioClip& first = project().audioClips[0];
    const AudioClip& second = project().audioClips[1];
    const AudioClip& pop = project().audioClips[2];
    EXPECT_EQ(first.kind, AudioKind::soundEffect);
    EXPECT_EQ(first.title, "Whoosh");
    EXPECT_EQ(first.timelineRange, (TimeRange{2, 0.4}));
    EXPECT_EQ(first.lane, 0);
    EXPECT_EQ(second.assetID, first.assetID) << "one file for both";
    EXPECT_EQ(second.lane, 1);
    EXPECT_EQ(pop.timelineRange, (TimeRange{2, 0.12}));
    EXPECT_EQ(pop.lane, 2);
    EXPECT_EQ(store->undoStack().size(), 3);
    // The tiles act like buttons: a click adds a clip, and no tile stays selected.
    EXPECT_FALSE(panel->toneTiles()->selected());

    // The music tab lists them.
    click(panel->tabs()->buttons()[0]);
    ASSERT_EQ(panel->rows().size(), 3);
    EXPECT_FALSE(panel->musicPrompt()->isVisible());
    EXPECT_EQ(panel->rows()[0].symbol, "music.note");
    EXPECT_EQ(panel->rows()[0].duration->text(), "0.4s");
    // Lengths are shown with one decimal, so the 0.12 s of the pop reads 0.1s.
    EXPECT_EQ(panel->rows()[2].duration->text(), "0.1s");
    EXPECT_EQ(panel->rows()[2].title->text(), "Pop");
}

TEST_F(SoundPanelTest, RowsOpenTheVolumeToolAndDeleteTheirClip)
{
    Project p = project();
    AudioClip voice;
    voice.kind = AudioKind::voiceover;
    voice.title = QStringLiteral("Voiceover");
    voice.assetID = QStringLiteral("file:///media/voice.m4a");
    voice.timelineRange = {1, 2};
    voice.lane = 1;
    p.audioClips.append(voice);
    AudioClip extracted = voice;
    // The clip is copied from the voiceover, so without a new id both rows would stand for the
    // same clip.
    extracted.id = QUuid::createUuid();
    extracted.kind = AudioKind::extracted;
    p.audioClips.append(extracted);
    store->loadProject(p);
    auto panel = showPanel();
    ASSERT_EQ(panel->rows().size(), 3);
    // Only the voiceover of these two rows gets the microphone symbol; extracted sound is listed
    // like music.
    EXPECT_EQ(panel->rows()[1].symbol, "mic");
    EXPECT_EQ(panel->rows()[2].symbol, "music.note");
    test::saveScreenshot(*panel, "panel-sound-music");

    click(panel->rows()[1].volume);
    // The volume button does two things, selecting the row's clip and opening the volume tool.
    // Neither changes the project, so there is nothing to undo.
    EXPECT_EQ(store->selection(), Selection::audio(voice.id));
    EXPECT_EQ(store->panel(), ToolPanel::forTool(EditorTool::volume));
    EXPECT_TRUE(store->undoStack().isEmpty());

    click(panel->rows()[1].remove);
    EXPECT_EQ(project().audioClips.size(), 2);
    EXPECT_EQ(panel->rows().size(), 2);
    store->undo();
    ASSERT_EQ(project().audioClips.size(), 3);
    // Undo puts the clip back at its old index and on its old lane, not at the end of the list.
    EXPECT_EQ(project().audioClips[1].lane, 1);
}

TEST_F(SoundPanelTest, ImportedMusicLandsAtThePlayheadOnAFreeLane)
{
    emptyAudio();
    test::Tone tone;
    tone.seconds = 1.5;
    const QString source = test::tone(tone, QStringLiteral("m4a"));
    int asked = 0;
    // Stands in for the file dialog and counts how often it is asked, which must be once per
    // click.
    auto panel = showPanel([&](QWidget*) {
        ++asked;
        return QList<QUrl>{QUrl::fromLocalFile(source)};
    });
    EXPECT_TRUE(panel->musicPrompt()->isVisible());
    store->setPlayhead(3);
    click(panel->importButton());
    // The import runs on after the click returns. Waiting for the first clip before the second
    // click fixes the order, so the lanes can be checked by index.
    ASSERT_TRUE(QTest::qWaitFor([&] { return project().audioClips.size() == 1; }, 20000));
    click(panel->importButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return project().audioClips.size() == 2; }, 20000));
    EXPECT_EQ(asked, 2);
    for (int i = 0; i < 2; ++i) {
        const AudioClip& clip = project().audioClips[i];
        EXPECT_EQ(clip.kind, AudioKind::music);
        EXPECT_EQ(clip.title, QFileInfo(source).completeBaseName());
        EXPECT_EQ(clip.timelineRange.start, 3);
        // Compressed audio does not keep the length to the exact frame, hence the margin.
        EXPECT_NEAR(clip.timelineRange.duration, 1.5, 0.05);
        EXPECT_EQ(clip.lane, i);
        const QString copy = QUrl(clip.assetID).toLocalFile();
        EXPECT_EQ(QFileInfo(copy).absolutePath(), files->folder()) << "a copy in the private folder";
        EXPECT_TRUE(QFileInfo(copy).fileName().startsWith("audio-"));
        EXPECT_TRUE(QFileInfo(copy).fileName().endsWith(".m4a"));
    }
    // Importing the same source twice makes two copies, unlike the effect tones, which share one
    // file.
    EXPECT_NE(project().audioClips[0].assetID, project().audioClips[1].assetID);
    for (const QString& name : temporaryFiles())
        EXPECT_FALSE(name.startsWith("partial")) << name.toStdString();
    EXPECT_EQ(store->undoStack().size(), 2);
    EXPECT_EQ(panel->message(), "");
}

TEST_F(SoundPanelTest, AFailedImportSaysSoAndChangesNothing)
{
    const QString notAudio = folder->filePath(QStringLiteral("notes.mp3"));
    {
        QFile file(notAudio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("these are words, not sound");
    }
    struct Case {
        QUrl url;
        QString message;
    };
    // A missing file, a file of words named like music, and an address on the web. The text for
    // the missing file stops after the dash, because the reason that follows is not checked.
    const Case cases[] = {
        {QUrl::fromLocalFile(folder->filePath(QStringLiteral("gone.mp3"))), "Couldn\u2019t import \u201Cgone.mp3\u201D \u2014 "},
        {QUrl::fromLocalFile(notAudio), "Couldn't import \u201Cnotes.mp3\u201D \u2014 it holds no sound"},
        {QUrl(QStringLiteral("https://example.com/song.mp3")), "Couldn't import \u201Csong.mp3\u201D \u2014 not a file on this computer"},
    };
    for (const Case& c : cases) {
        auto panel = showPanel([&](QWidget*) { return QList<QUrl>{c.url}; });
        const Project before = project();
        // Wraps the import, which yields nothing, in a task that yields an int for awaitTask().
        // The task is taken by value, so it lives in the coroutine's own frame while it is
        // awaited.
        auto finished = [](QCoro::Task<> import) -> QCoro::Task<int> {
            co_await import;
            co_return 0;
        };
        // Calls the import directly and not through the button, so the test can wait for its end;
        // a failure changes nothing in the project that could be waited for.
        test::awaitTask(finished(panel->importAudio({c.url})));
        EXPECT_EQ(project(), before) << c.url.toString().toStdString();
        EXPECT_TRUE(store->undoStack().isEmpty());
        // The expected texts mix curly and straight apostrophes; the curly ones are made straight
        // before comparing, and only the beginning has to match.
        EXPECT_TRUE(panel->message().startsWith(QString(c.message).replace(QChar(0x2019), QLatin1Char('\'')))) << panel->message().toStdString();
        for (const QString& name : temporaryFiles())
            EXPECT_TRUE(name.startsWith("tone-")) << "nothing left behind: " << name.toStdString();
    }
    // Cancelling the chooser does nothing at all.
    auto panel = showPanel([](QWidget*) { return QList<QUrl>(); });
    click(panel->importButton());
    EXPECT_TRUE(store->undoStack().isEmpty());
}

TEST_F(SoundPanelTest, WithoutAMicrophoneTheVoiceoverTabSaysSo)
{
    auto panel = showPanel();
    click(panel->tabs()->buttons()[2]);
    EXPECT_TRUE(panel->recordButton()->isVisible());
    EXPECT_EQ(panel->recordCaption()->text(), "Tap to record from the playhead");
    EXPECT_EQ(panel->recordButton()->accessibleName(), "Start recording");
    test::saveScreenshot(*panel, "panel-sound-voiceover");
    store->setPlayhead(4);
    click(panel->recordButton());
    // The source is opened after the click returns, so the refusal arrives later and has to be
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->recorder().permissionDenied(); }, 10000));
    // The start is taken from the playhead at the click, even though the recording then fails.
    EXPECT_EQ(panel->recordingStart(), 4);
    // The prompt takes the place of the record button, and the failed attempt adds no clip and no
    // undo step.
    EXPECT_TRUE(panel->microphonePrompt()->isVisible());
    EXPECT_EQ(panel->microphonePrompt()->message(), "No microphone could be opened.\nConnect one to record.");
    EXPECT_FALSE(panel->recordButton()->isVisible());
    EXPECT_TRUE(store->undoStack().isEmpty());
}

// Checks nothing itself; it saves pictures of the empty music tab and the effect tiles.
TEST_F(SoundPanelTest, Screenshots)
{
    emptyAudio();
    auto panel = showPanel();
    test::saveScreenshot(*panel, "panel-sound-empty");
    panel->setTab(SoundPanel::Tab::effects);
    // The tab was switched after the panel had been laid out, so the layout is run again before
    // the picture is taken.
    relayout(*panel);
    test::saveScreenshot(*panel, "panel-sound-effects");
}

} // namespace
} // namespace olvo
