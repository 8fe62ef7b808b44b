// The audio sources without a sound server: what is loaded and stored, the
// list operations, and the level tables written into real mixers (which mix
// without any server). Inputs find no device here and desktop audio cannot
// start, which is what the problem texts are for.
#include "streaming/audio/LiveAudioSources.h"

#include "platform/livekit/MediaMixer.h"
#include "support/AwaitTask.h"
#include "support/FreshSettings.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace olvo {
namespace {

using test::awaitTask;

// Opens QSettings anew on each call, so it sees what is stored now. A key that is not there gives
// an invalid QVariant, which the microphone test uses to tell a removed key from an empty one.
QVariant storedValue(const char* key)
{
    return QSettings().value(QString::fromLatin1(key));
}

void store(const char* key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(QString::fromLatin1(key), value);
    settings.sync();
}

// Turns a task without a result into one that gives true, and it can only do so after the inner
// task has finished. The task is passed as a parameter, not captured, so that it lives in the
// coroutine's own frame for as long as it is awaited.
bool await(QCoro::Task<>&& task)
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    };
    return awaitTask(wrapped(std::move(task)));
}

// Each call makes a new id, so two inputs with the same name are still different sources. Without
// a device the input can never be connected, which the level tests rely on.
LiveAudioSource input(const QString& name, std::optional<QString> device = std::nullopt, double volume = 1.0)
{
    return {QUuid::createUuid(), LiveAudioSource::Kind::input, name, std::move(device), volume, false};
}

class LiveAudioSourcesTest : public testing::Test {
protected:
    // Has to come before a test builds its LiveAudioSources, because that object takes its
    // starting values from the settings.
    void SetUp() override { test::clearSettingsOf(QStringLiteral("LiveAudioSourcesTest")); }
};

TEST_F(LiveAudioSourcesTest, StartsFromTheStoredListAndMicrophoneSettings)
{
    {
        // Lives in a scope of its own, so it is gone before the values below are stored and cannot
        // write over them.
        LiveAudioSources fresh;
        EXPECT_TRUE(fresh.sources().isEmpty());
        EXPECT_EQ(fresh.micVolume(), 1.0);
        EXPECT_FALSE(fresh.micDeviceID());
        EXPECT_FALSE(fresh.isMicMuted());
    }
    const QList<LiveAudioSource> list{input(QStringLiteral("A"), QStringLiteral("a")), input(QStringLiteral("B"))};
    // The list is kept as JSON text in a string value, not as bytes, hence the conversion here and
    // the toUtf8() wherever it is read back.
    store(LiveAudioSources::sourcesKey, QString::fromUtf8(LiveAudioSource::listToJson(list)));
    store(LiveAudioSources::micDeviceKey, QStringLiteral("alsa_input.usb"));
    store(LiveAudioSources::micVolumeKey, 0.4);
    LiveAudioSources loaded;
    EXPECT_EQ(loaded.sources(), list);
    EXPECT_EQ(loaded.micDeviceID(), QStringLiteral("alsa_input.usb"));
    EXPECT_EQ(loaded.micVolume(), 0.4);
}

TEST_F(LiveAudioSourcesTest, AnUnreadableStoredListStartsEmptyAndStaysStoredUntilTheNextAssignment)
{
    const QString bad = QStringLiteral(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"speaker",)"
                                       R"("name":"D","volume":1,"isMuted":false}])");
    store(LiveAudioSources::sourcesKey, bad);
    LiveAudioSources sources;
    EXPECT_TRUE(sources.sources().isEmpty());
    // Loading must not write the empty list back, or the text that could not be read would be lost
    // just by starting.
    EXPECT_EQ(storedValue(LiveAudioSources::sourcesKey).toString(), bad);
    // The first change to the list is what replaces the unreadable text, here with the one desktop
    // source.
    sources.addDesktopAudio();
    EXPECT_EQ(LiveAudioSource::listFromJson(storedValue(LiveAudioSources::sourcesKey).toString().toUtf8()),
              sources.sources());
    EXPECT_TRUE(await(sources.settled()));
}

TEST_F(LiveAudioSourcesTest, StoredLevelsAreBroughtIntoRange)
{
    struct Case {
        QVariant stored;
        double micVolume;
    };
    // A number out of range is moved to its end: 9.0 gives 1.5 and -1.0 gives 0.0. Where there is
    // no usable number (nothing stored, text, NaN) the level is the default of 1.0.
    const Case cases[] = {
        {QVariant(), 1.0},          {QVariant(0.25), 0.25},    {QVariant(9.0), 1.5},
        {QVariant(-1.0), 0.0},      {QVariant(QStringLiteral("loud")), 1.0},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // Takes away the value of the case before. The case with an invalid QVariant stores
        // nothing and would otherwise read that value.
        QSettings().remove(QString::fromLatin1(LiveAudioSources::micVolumeKey));
        if (c.stored.isValid())
            store(LiveAudioSources::micVolumeKey, c.stored);
        EXPECT_EQ(LiveAudioSources().micVolume(), c.micVolume);
    }

    // A source's level, and a list longer than the most there can be.
    QList<LiveAudioSource> many;
    // 260 is more than the 249 sources a list can hold. The first has a level of 40, to be read as
    // 1.5. "In 248" at index 248 shows that the list is cut at its end, so the first 249 keep
    // their places.
    for (int i = 0; i < 260; ++i)
        many.append(input(QStringLiteral("In %1").arg(i), std::nullopt, i == 0 ? 40.0 : 1.0));
    store(LiveAudioSources::sourcesKey, QString::fromUtf8(LiveAudioSource::listToJson(many)));
    LiveAudioSources loaded;
    ASSERT_EQ(loaded.sources().size(), LiveAudioSources::maxSources);
    EXPECT_EQ(loaded.sources()[0].volume, 1.5);
    EXPECT_EQ(loaded.sources()[248].name, QStringLiteral("In 248"));
}

TEST_F(LiveAudioSourcesTest, ListOperationsChangeAndStoreTheList)
{
    LiveAudioSources sources;
    // Made before the first operation, so its count covers every change in the test: three
    // additions here, and still three after the operations that leave the list equal.
    QSignalSpy changed(&sources, &LiveAudioSources::sourcesChanged);
    const LiveAudioSources::Device usb{QStringLiteral("alsa_input.usb"), QStringLiteral("USB Mic")};

    EXPECT_TRUE(sources.addInput(usb));
    EXPECT_TRUE(sources.addInput(usb)) << "the same device twice: two sources";
    EXPECT_TRUE(sources.addDesktopAudio());
    ASSERT_EQ(sources.sources().size(), 3);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(sources.sources()[0].deviceID, usb.id);
    EXPECT_EQ(sources.sources()[1].deviceID, usb.id);
    EXPECT_NE(sources.sources()[0].id, sources.sources()[1].id);
    EXPECT_EQ(sources.sources()[0].name, usb.name);
    EXPECT_EQ(sources.sources()[2].name, QStringLiteral("Desktop audio"));
    EXPECT_EQ(sources.sources()[2].kind, LiveAudioSource::Kind::desktop);
    EXPECT_FALSE(sources.sources()[2].deviceID);
    EXPECT_EQ(sources.sources()[2].volume, 1.0);
    EXPECT_EQ(LiveAudioSource::listFromJson(storedValue(LiveAudioSources::sourcesKey).toString().toUtf8()),
              sources.sources());

    // Operations that change nothing store nothing: a marker stays.
    store(LiveAudioSources::sourcesKey, QStringLiteral("marker"));
    EXPECT_FALSE(sources.addDesktopAudio()) << "one desktop-audio source at most";
    sources.setVolume(0.3, QUuid::createUuid());
    sources.setMuted(true, QUuid::createUuid());
    // Here the id does exist, so it is the value that is refused. The two calls before it are
    // ignored because of their ids.
    sources.setVolume(std::numeric_limits<double>::quiet_NaN(), sources.sources()[0].id);
    EXPECT_EQ(storedValue(LiveAudioSources::sourcesKey).toString(), QStringLiteral("marker"));
    EXPECT_EQ(changed.count(), 3);

    // Removing an id that no source has still stores the list.
    sources.removeSource(QUuid::createUuid());
    EXPECT_EQ(LiveAudioSource::listFromJson(storedValue(LiveAudioSources::sourcesKey).toString().toUtf8()),
              sources.sources());
    EXPECT_EQ(changed.count(), 3) << "an equal list is no change";

    const QUuid first = sources.sources()[0].id;
    struct Level {
        double set;
        double kept;
    };
    // The steps run on one source, so each starts from the level kept by the last. Infinity comes
    // last and leaves 1.5, which is the level expected in the stored list further down.
    for (const Level level : {Level{0.6, 0.6}, Level{4.0, 1.5}, Level{-2.0, 0.0},
                              Level{std::numeric_limits<double>::infinity(), 1.5}}) {
        sources.setVolume(level.set, first);
        EXPECT_EQ(sources.sources()[0].volume, level.kept) << level.set;
    }
    sources.setMuted(true, first);
    EXPECT_TRUE(sources.sources()[0].isMuted);
    const auto stored = LiveAudioSource::listFromJson(storedValue(LiveAudioSources::sourcesKey).toString().toUtf8());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at(0).volume, 1.5);
    EXPECT_TRUE(stored->at(0).isMuted);

    sources.removeSource(first);
    ASSERT_EQ(sources.sources().size(), 2);
    // The second input has moved to the front. It has the same name and device as the removed one,
    // so only the id can tell them apart.
    EXPECT_NE(sources.sources()[0].id, first);
    EXPECT_TRUE(await(sources.settled())) << "without mixers every cycle ends at once";
    EXPECT_TRUE(sources.attachedTracks().empty());
    EXPECT_TRUE(sources.problems().isEmpty()) << "nothing is attached before there are mixers";
}

TEST_F(LiveAudioSourcesTest, TheMicrophoneSettingsAreStored)
{
    LiveAudioSources sources;
    QSignalSpy volumeChanged(&sources, &LiveAudioSources::micVolumeChanged);
    // The level starts at 1.0, so each of the three values is a real change: 0.5, then 3.0 kept as
    // 1.5, then -1.0 kept as 0.0. That makes the three signals counted below.
    for (const auto& [set, kept] : {std::pair{0.5, 0.5}, {3.0, 1.5}, {-1.0, 0.0}}) {
        sources.setMicVolume(set);
        EXPECT_EQ(sources.micVolume(), kept);
        EXPECT_EQ(storedValue(LiveAudioSources::micVolumeKey).toDouble(), kept);
    }
    // NaN is ignored, not clamped: the level stays at the 0.0 of the last step and no fourth
    // signal comes.
    sources.setMicVolume(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(sources.micVolume(), 0.0);
    EXPECT_EQ(volumeChanged.count(), 3);

    sources.setMicDevice(QStringLiteral("alsa_input.usb"));
    EXPECT_EQ(sources.micDeviceID(), QStringLiteral("alsa_input.usb"));
    EXPECT_EQ(storedValue(LiveAudioSources::micDeviceKey).toString(), QStringLiteral("alsa_input.usb"));
    sources.setMicDevice(std::nullopt);
    EXPECT_FALSE(sources.micDeviceID());
    EXPECT_FALSE(storedValue(LiveAudioSources::micDeviceKey).isValid()) << "none removes the key";
    EXPECT_TRUE(await(sources.settled()));
}

TEST_F(LiveAudioSourcesTest, TheListHoldsAtMostOneSourcePerTrack)
{
    LiveAudioSources sources;
    QList<LiveAudioSource> almostFull;
    // Fills 248 of the 249 places. The next addition takes the last one, and after it both kinds
    // of source are refused, although there is no desktop audio in the list yet.
    for (int i = 0; i < LiveAudioSources::maxSources - 1; ++i)
        almostFull.append(input(QStringLiteral("In %1").arg(i)));
    sources.setSources(almostFull);
    ASSERT_TRUE(sources.addInput({QStringLiteral("last"), QStringLiteral("Last")}));
    EXPECT_FALSE(sources.addInput({QStringLiteral("one.more"), QStringLiteral("One more")}));
    EXPECT_FALSE(sources.addDesktopAudio());
    EXPECT_EQ(sources.sources().size(), LiveAudioSources::maxSources);

    QList<LiveAudioSource> tooMany = sources.sources();
    tooMany.append(input(QStringLiteral("Extra")));
    // Setting 250 sources at once is not refused as an addition is: the list is cut to 249.
    sources.setSources(tooMany);
    EXPECT_EQ(sources.sources().size(), LiveAudioSources::maxSources);

    // A source's track is its index plus one, since track 0 is the microphone's. Index 0 gives 1
    // and index 248 gives 249; an index far beyond the list, such as 400, is held at 250.
    EXPECT_EQ(LiveAudioSources::trackFor(0), 1);
    EXPECT_EQ(LiveAudioSources::trackFor(LiveAudioSources::maxSources - 1), 249);
    EXPECT_EQ(LiveAudioSources::trackFor(400), 250);
    EXPECT_TRUE(await(sources.settled()));
}

class LiveAudioLevelsTest : public LiveAudioSourcesTest {
protected:
    // Built without an audio connection and never started: these tests only read back the level
    // tables. They belong to the fixture, so they outlive the LiveAudioSources that each test
    // creates in its body.
    std::shared_ptr<MediaMixer> horizontal = std::make_shared<MediaMixer>();
    std::shared_ptr<MediaMixer> vertical = std::make_shared<MediaMixer>();
};

TEST_F(LiveAudioLevelsTest, EveryLevelWriteHoldsTheMicrophoneAndEverySourceAndUnmutesTheMixer)
{
    LiveAudioSources sources;
    // An empty list: track 0 alone.
    sources.setMixers({horizontal, vertical});
    // Spoils one mixer on purpose, with the whole mix muted and a level on track 7 that no source
    // has. The table expected below has neither, so a level write must replace all the settings,
    // not merge into them.
    horizontal->setAudioSettings({true, {{7, {0.1f, true}}}});
    EXPECT_TRUE(await(sources.attachSources()));
    EXPECT_TRUE(await(sources.applyVolumes()));
    EXPECT_TRUE(sources.attachedTracks().empty());
    for (const auto& mixer : {horizontal, vertical})
        EXPECT_EQ(mixer->audioSettings(), (MixerAudioSettings{false, {{0, {1.0f, false}}}}));

    // Inputs without a device are not connected, yet keep their tracks and levels.
    LiveAudioSource a = input(QStringLiteral("A"), std::nullopt, 0.5);
    // The three levels and mutes differ, so a table with two tracks exchanged could not pass.
    LiveAudioSource b = input(QStringLiteral("B"), std::nullopt, 1.25);
    b.isMuted = true;
    const LiveAudioSource c = input(QStringLiteral("C"), std::nullopt, 0.75);
    sources.setSources({a, b, c});
    sources.setMicVolume(0.8);
    sources.setMicMuted(true);
    // Each step is awaited before the next begins. Attaching gives the sources their tracks, and
    // applying then writes the levels for them.
    EXPECT_TRUE(await(sources.detachSources()));
    EXPECT_TRUE(await(sources.attachSources()));
    EXPECT_TRUE(await(sources.applyVolumes()));
    // Tracks follow the place in the list, whether or not the input was connected. A missing
    // device therefore does not move the sources behind it.
    EXPECT_EQ(sources.attachedTracks(), (std::vector<int>{1, 2, 3}));
    for (const LiveAudioSource& source : {a, b, c})
        EXPECT_EQ(sources.problems().value(source.id), LiveAudioSources::notConnectedText());
    for (const auto& mixer : {horizontal, vertical})
        EXPECT_EQ(mixer->audioSettings(),
                  (MixerAudioSettings{false, {{0, {0.8f, true}}, {1, {0.5f, false}}, {2, {1.25f, true}}, {3, {0.75f, false}}}}));

    // The first removed: the others move up a track and take their levels along.
    sources.removeSource(a.id);
    // removeSource returns before the mixers have been brought up to date, so the tables may be
    // read only after settled(). B goes from track 2 to 1 and C from 3 to 2, and the old entry for
    // track 3 must be gone.
    EXPECT_TRUE(await(sources.settled()));
    EXPECT_FALSE(sources.problems().contains(a.id));
    EXPECT_EQ(sources.attachedTracks(), (std::vector<int>{1, 2}));
    for (const auto& mixer : {horizontal, vertical})
        EXPECT_EQ(mixer->audioSettings(), (MixerAudioSettings{false, {{0, {0.8f, true}}, {1, {1.25f, true}}, {2, {0.75f, false}}}}));
}

TEST_F(LiveAudioLevelsTest, DesktopAudioThatCannotStartKeepsItsTrackAndLevel)
{
    LiveAudioSources sources;
    sources.setMixers({horizontal});
    // Listens from before the source is added, so the count further down covers the addition, the
    // level change and the cycles they start.
    QSignalSpy problemsChanged(&sources, &LiveAudioSources::problemsChanged);
    ASSERT_TRUE(sources.addDesktopAudio());
    const QUuid desktop = sources.sources()[0].id;
    sources.setVolume(0.3, desktop);
    EXPECT_TRUE(await(sources.settled()));
    EXPECT_EQ(sources.problems().value(desktop), LiveAudioSources::desktopProblemText()) << "no sound server here";
    EXPECT_TRUE(sources.desktopFeedIDs().isEmpty());
    EXPECT_EQ(sources.attachedTracks(), (std::vector<int>{1}));
    EXPECT_EQ(horizontal->audioSettings(), (MixerAudioSettings{false, {{0, {1.0f, false}}, {1, {0.3f, false}}}}));
    // The level change does not report the same problem a second time: the signal comes when the
    // problems differ, not once for each failed start.
    EXPECT_EQ(problemsChanged.count(), 1);

    EXPECT_TRUE(await(sources.detachSources()));
    EXPECT_TRUE(sources.attachedTracks().empty());
    EXPECT_EQ(sources.problems().value(desktop), LiveAudioSources::desktopProblemText()) << "a detach keeps problems";
    sources.removeSource(desktop);
    // Checked before anything is awaited: removing the source drops its problem at once, not at
    // the end of the cycle.
    EXPECT_TRUE(sources.problems().isEmpty());
    EXPECT_TRUE(await(sources.settled()));
}

TEST_F(LiveAudioLevelsTest, AFullListUsesTracksOneTo249)
{
    QList<LiveAudioSource> list;
    // Only the last source, at index 248, has a level of 0.25. Finding that level on track 249
    // proves that the end of the list is neither lost nor shifted.
    for (int i = 0; i < LiveAudioSources::maxSources; ++i)
        list.append(input(QStringLiteral("In %1").arg(i), std::nullopt, i == 248 ? 0.25 : 1.0));
    LiveAudioSources sources;
    // The list is set before the mixers here, the other way round from the tests above. The levels
    // must reach the mixer in this order too.
    sources.setSources(list);
    sources.setMixers({horizontal});
    EXPECT_TRUE(await(sources.attachSources()));
    EXPECT_TRUE(await(sources.applyVolumes()));
    const std::vector<int> tracks = sources.attachedTracks();
    ASSERT_EQ(tracks.size(), 249u);
    EXPECT_EQ(tracks.front(), 1);
    EXPECT_EQ(tracks.back(), 249);
    const MixerAudioSettings settings = horizontal->audioSettings();
    // 249 sources and the microphone on track 0 make 250 entries, numbered 0 to 249. Track 250,
    // where trackFor() stops, must have none.
    EXPECT_EQ(settings.tracks.size(), 250u);
    EXPECT_EQ(settings.tracks.at(249).volume, 0.25f);
    EXPECT_FALSE(settings.tracks.count(250));
}

} // namespace
} // namespace olvo
