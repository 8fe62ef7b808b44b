#include "platform/media/CompositionVideoRenderer.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace olvo {
namespace {

// What a compositor saw, and a picture that tells it back: the first
// source's grey, or red when there was none.
struct Seen {
    std::vector<std::vector<int32_t>> sourceTracks;
    std::vector<QSize> firstSourceSizes;
    int instances = 0;
};

class RecordingCompositor : public VideoCompositor {
public:
    explicit RecordingCompositor(Seen& seen)
        : m_seen(seen)
    {
        ++m_seen.instances;
    }
    VideoFrame render(const VideoCompositionRequest& request) override
    {
        std::vector<int32_t> ids;
        for (const auto& [id, frame] : request.sourceFrames())
            ids.push_back(id);
        m_seen.sourceTracks.push_back(ids);
        if (!ids.empty())
            m_seen.firstSourceSizes.push_back(request.sourceFrame(ids.front())->size());
        VideoFrame out = VideoFrame::allocate(request.renderSize());
        if (ids.empty()) {
            out.fill(0, 0, 255, 255);
        } else {
            const uint8_t* p = request.sourceFrame(ids.front())->scanLine(32) + 4 * 32;
            out.fill(p[0], p[1], p[2], 255);
        }
        return out;
    }

private:
    Seen& m_seen;
};

TEST(CompositionVideoRendererTest, RenderSizesAreRoundedToEvenNumbers)
{
    struct Case {
        QSizeF given;
        QSize expected;
    };
    const Case cases[] = {
        {{1080, 1920}, {1080, 1920}},
        {{607.5, 1080}, {608, 1080}},
        {{1081, 1921}, {1082, 1922}},
        {{1079.4, 1350.9}, {1080, 1350}},
        {{1, 3}, {2, 4}},
        {{0, -5}, {2, 2}},
        {{std::nan(""), 720}, {2, 720}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoComposition::evenRenderSize(c.given), c.expected) << c.given.width() << " x " << c.given.height();
}

class CompositionVideoRendererFixture : public testing::Test {
protected:
    void SetUp() override
    {
        test::CountingVideo video;
        video.seconds = 2;
        asset = std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(video)));
        composition = std::make_shared<MediaComposition>();
        a = composition->addTrack(MediaType::video);
        b = composition->addTrack(MediaType::video);
        a->insertTimeRange(MediaTimeRange::fromSeconds(0, 1), asset, 1, MediaTime::zero());
        b->insertTimeRange(MediaTimeRange::fromSeconds(1, 1), asset, 1, MediaTime(1, 2));
        videoComposition = std::make_shared<VideoComposition>();
        videoComposition->setRenderSize(QSizeF(99, 50));
        videoComposition->setFrameDuration(MediaTime(1, 30));
        videoComposition->setCustomCompositor([this] { return std::make_unique<RecordingCompositor>(seen); });
    }

    static std::shared_ptr<VideoCompositionInstruction> instruction(double start, double duration,
        std::optional<std::vector<int32_t>> required)
    {
        return std::make_shared<VideoCompositionInstruction>(VideoCompositionInstruction::Fields{
            .timeRange = MediaTimeRange::fromSeconds(start, duration), .requiredSourceTrackIDs = std::move(required)});
    }

    int greyAt(CompositionVideoRenderer& renderer, double seconds)
    {
        const VideoFrame frame = renderer.renderFrame(MediaTime::fromSeconds(seconds));
        EXPECT_EQ(frame.size(), QSize(100, 50));
        return frame.scanLine(0)[2] == 255 && frame.scanLine(0)[1] == 0 ? -1 : test::frameNumber(frame);
    }

    Seen seen;
    std::shared_ptr<MediaAsset> asset;
    std::shared_ptr<MediaComposition> composition;
    std::shared_ptr<VideoComposition> videoComposition;
    CompositionTrack* a = nullptr;
    CompositionTrack* b = nullptr;
};

TEST_F(CompositionVideoRendererFixture, EachFrameGetsTheSourcesItsInstructionRequires)
{
    videoComposition->setInstructions({
        instruction(0, 0.5, std::vector<int32_t>{1}),
        instruction(0.5, 0.5, std::vector<int32_t>{1, 2}),
        instruction(1, 0.5, std::nullopt),               // every video track
        instruction(1.5, 0.5, std::vector<int32_t>{}),   // a gap
    });
    CompositionVideoRenderer renderer(composition, videoComposition);
    EXPECT_EQ(greyAt(renderer, 0.2), 6);
    EXPECT_EQ(greyAt(renderer, 0.7), 21);
    EXPECT_EQ(greyAt(renderer, 1.2), 51); // track 1 is empty there, track 2 shows source 1.7 s
    EXPECT_EQ(greyAt(renderer, 1.7), -1);
    EXPECT_EQ(seen.sourceTracks,
        (std::vector<std::vector<int32_t>>{{1}, {1, 2}, {2}, {}}));
    EXPECT_EQ(seen.instances, 1);

    EXPECT_EQ(renderer.frameCount(), 45); // the composition ends at 1.5 s
    EXPECT_EQ(renderer.frameTime(45), MediaTime(3, 2));
}

// The sources (64 × 64) come no larger than needed to cover twice the
// render size, unless the reading options ask for a size of their own.
TEST_F(CompositionVideoRendererFixture, SourcesAreReadNoLargerThanTwiceTheRenderSize)
{
    videoComposition->setInstructions({instruction(0, 1, std::vector<int32_t>{1})});
    struct Case {
        QSizeF renderSize;
        QSize asked;
        QSize expected;
    };
    const Case cases[] = {
        {{24, 24}, {}, {48, 48}},
        {{24, 12}, {}, {48, 48}},     // covered, the shape kept
        {{100, 50}, {}, {64, 64}},    // never enlarged
        {{24, 24}, {40, 40}, {40, 40}},
    };
    for (const Case& c : cases) {
        videoComposition->setRenderSize(c.renderSize);
        CompositionFrameReader::Options options;
        options.decoding.pictureSize = c.asked;
        CompositionVideoRenderer renderer(composition, videoComposition, options);
        renderer.renderFrame(MediaTime::fromSeconds(0.2));
        ASSERT_FALSE(seen.firstSourceSizes.empty());
        EXPECT_EQ(seen.firstSourceSizes.back(), c.expected) << c.renderSize.width() << " x " << c.renderSize.height();
    }
}

TEST_F(CompositionVideoRendererFixture, TimesWithoutInstructionOrCompositorFail)
{
    videoComposition->setInstructions({instruction(0, 1, std::vector<int32_t>{1})});
    {
        CompositionVideoRenderer renderer(composition, videoComposition);
        try {
            renderer.renderFrame(MediaTime(3, 2));
            ADD_FAILURE() << "rendered without an instruction";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), MediaError::Kind::noInstruction);
        }
    }
    videoComposition->setCustomCompositor({});
    CompositionVideoRenderer renderer(composition, videoComposition);
    try {
        renderer.renderFrame(MediaTime::zero());
        ADD_FAILURE() << "rendered without a compositor";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Kind::noCompositor);
    }
}

} // namespace
} // namespace olvo
