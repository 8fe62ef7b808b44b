#include "engine/AssetLibrary.h"
#include "platform/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace olvo {
namespace {

TEST(AssetLibraryTest, RegisteringTwiceKeepsTheFirstAsset)
{
    AssetLibrary library;
    const QUrl url = QUrl::fromLocalFile("/home/u/My Clips/a.mp4");
    const QString id = library.registerAsset(url);
    EXPECT_EQ(id, QStringLiteral("file:///home/u/My%20Clips/a.mp4"));
    const auto first = library.asset(id);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->url(), url);
    EXPECT_TRUE(first->options().preferPreciseDurationAndTiming);
    EXPECT_EQ(library.registerAsset(QUrl(id)), id);
    EXPECT_EQ(library.asset(id), first);
}

TEST(AssetLibraryTest, UrlsThatRenderDifferentlyAreDifferentAssets)
{
    AssetLibrary library;
    const QString plain = library.registerAsset(QUrl("file:///tmp/a.mp4"));
    const QString withHost = library.registerAsset(QUrl("file://localhost/tmp/a.mp4"));
    const QString withDot = library.registerAsset(QUrl("file:///tmp/./a.mp4"));
    EXPECT_NE(plain, withHost);
    EXPECT_NE(plain, withDot);
    EXPECT_NE(library.asset(plain), library.asset(withHost));
    EXPECT_NE(library.asset(plain), library.asset(withDot));
}

TEST(AssetLibraryTest, RegisteringReadsNothing)
{
    AssetLibrary library;
    // Neither a missing file nor a URL that is not a file fails here.
    const QString missing = library.registerAsset(QUrl::fromLocalFile("/nonexistent/clip.mp4"));
    const QString remote = library.registerAsset(QUrl("https://example.com/clip.mp4"));
    ASSERT_NE(library.asset(missing), nullptr);
    ASSERT_NE(library.asset(remote), nullptr);
    EXPECT_FALSE(library.asset(missing)->isLoaded());
    EXPECT_FALSE(library.duration(missing).has_value());
}

TEST(AssetLibraryTest, OnlyPositiveFiniteDurationsAreStored)
{
    AssetLibrary library;
    const QString id = QStringLiteral("file:///tmp/b.mp4");
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        library.setDuration(bad, id);
    EXPECT_FALSE(library.duration(id).has_value());

    library.setDuration(4.5, id);
    for (double bad : {0.0, -2.0, -std::numeric_limits<double>::infinity(), std::nan("")})
        library.setDuration(bad, id);
    EXPECT_EQ(library.duration(id), 4.5);
    library.setDuration(7.25, id);
    EXPECT_EQ(library.duration(id), 7.25);
    // A duration may be stored for an ID that has no asset.
    EXPECT_EQ(library.asset(id), nullptr);
}

TEST(AssetLibraryTest, UnknownIdsGiveNothing)
{
    AssetLibrary library;
    EXPECT_EQ(library.asset(QStringLiteral("file:///never.mp4")), nullptr);
    EXPECT_FALSE(library.duration(QStringLiteral("file:///never.mp4")).has_value());
}

TEST(AssetLibraryTest, AssetsOpenTheRegisteredFile)
{
    test::CountingVideo video;
    video.seconds = 1;
    const QString path = test::countingVideo(video);
    AssetLibrary library;
    const QString id = library.registerAsset(QUrl::fromLocalFile(path));
    EXPECT_NEAR(library.asset(id)->duration().seconds(), 1.0, 1e-9);
}

TEST(AssetLibraryTest, ConcurrentCallersShareOneAssetPerId)
{
    AssetLibrary library;
    constexpr int kThreads = 8;
    constexpr int kFiles = 50;
    std::vector<std::vector<std::shared_ptr<const MediaAsset>>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&library, &seen, t] {
            for (int i = 0; i < kFiles; ++i) {
                const QString id = library.registerAsset(QUrl::fromLocalFile(QStringLiteral("/media/clip-%1.mp4").arg(i)));
                library.setDuration(i + 1, id);
                seen[size_t(t)].push_back(library.asset(id));
                library.duration(id);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kFiles; ++i) {
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[size_t(t)][size_t(i)], seen[0][size_t(i)]);
        EXPECT_EQ(library.duration(AssetLibrary::assetID(QUrl::fromLocalFile(QStringLiteral("/media/clip-%1.mp4").arg(i)))), i + 1);
    }
}

TEST(AssetLibraryTest, AClipsLengthReachesTheEndOfItsPictureOrSoundWhicheverIsLater)
{
    test::UnevenMedia late; // the picture over [1, 3), the sound over [0, 3)
    late.soundSeconds = 3;
    late.pictureDelay = 1;
    test::UnevenMedia longPicture;
    longPicture.pictureSeconds = 3;
    longPicture.soundSeconds = 1;
    test::UnevenMedia longSound;
    longSound.pictureSeconds = 1;
    longSound.soundSeconds = 2.5;
    test::Tone tone;
    tone.seconds = 1.5;
    tone.codec = QStringLiteral("pcm_s16le");
    // A second sound track, longer than the picture and the first sound,
    // plays in no clip and does not count.
    test::UnevenMedia commentary = longPicture;
    commentary.secondSoundSeconds = 5;
    struct Case {
        const char* name;
        QString path;
        std::optional<double> length;
    };
    const Case cases[] = {
        {"the picture starts late", test::unevenMedia(late), 3},
        {"the picture lasts longer", test::unevenMedia(longPicture), 3},
        {"the sound lasts longer", test::unevenMedia(longSound), 2.5},
        {"sound only", test::tone(tone, QStringLiteral("wav")), 1.5},
        {"a second sound track", test::unevenMedia(commentary), 3},
        {"no file", QStringLiteral("/nonexistent/clip.mp4"), std::nullopt},
    };
    for (const Case& c : cases) {
        const MediaAsset asset(test::fileUrl(c.path));
        const std::optional<double> length = AssetLibrary::measureDuration(asset);
        ASSERT_EQ(length.has_value(), c.length.has_value()) << c.name;
        if (length) {
            EXPECT_NEAR(*length, *c.length, 1e-3) << c.name;
        }
    }
    EXPECT_NEAR(MediaAsset(test::fileUrl(test::unevenMedia(commentary))).duration().seconds(), 5, 0.03)
        << "the file itself lasts 5 s";
}

TEST(AssetLibraryTest, TheSharedInstanceIsOne)
{
    EXPECT_EQ(&AssetLibrary::shared(), &AssetLibrary::shared());
}

} // namespace
} // namespace olvo
