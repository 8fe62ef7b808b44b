/*
 * Exercises GpuRenderThread, which runs callables on a thread that has a GpuContext current: run()
 * waits for the result, submit() returns a future. The tests cover task order, what the destructor
 * finishes, how exceptions come back, nested run() calls and two threads drawing side by side. GL
 * objects normally live and die inside a task, because they need the context that is current
 * there; the last test breaks this rule on purpose.
 */
#include "platform/gpu/GpuRenderThread.h"

#include "platform/gpu/GlProgram.h"
#include "platform/gpu/GlQuad.h"
#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GlTexture.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/GpuTestSupport.h"
#include "platform/gpu/PixelReadback.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <pthread.h>

namespace olvo {
namespace {

TEST(GpuRenderThreadTest, RunsTasksOnItsLabelledThreadWithTheContextCurrent)
{
    GpuRenderThread thread(QStringLiteral("com.olvo.compositor"));
    EXPECT_EQ(thread.label(), QStringLiteral("com.olvo.compositor"));
    EXPECT_TRUE(thread.info().version.startsWith(QStringLiteral("OpenGL ES 3")));
    EXPECT_FALSE(thread.isRenderThread());

    const auto seen = thread.run([&](GpuContext& context) {
        // Linux keeps at most 16 bytes of a thread name, the closing zero included, so the 19
        // characters of this label are cut.
        char systemName[16] = {};
        pthread_getname_np(pthread_self(), systemName, sizeof systemName);
        return std::make_tuple(QThread::currentThread()->objectName(), std::string(systemName), context.isCurrent(),
                               thread.isRenderThread());
    });
    EXPECT_EQ(std::get<0>(seen), QStringLiteral("com.olvo.compositor"));
    EXPECT_EQ(std::get<1>(seen), "com.olvo.compos"); // the system keeps 15 characters
    EXPECT_TRUE(std::get<2>(seen));
    EXPECT_TRUE(std::get<3>(seen));
    EXPECT_EQ(thread.run([] { return 6 * 7; }), 42);
}

TEST(GpuRenderThreadTest, RunsSubmittedTasksInOrderAndFinishesThemBeforeItEnds)
{
    // Both vectors outlive the thread, since its tasks write through a reference and the futures
    // are checked after it has ended. No lock is needed: only the render thread writes to order,
    // and the test reads it after the destructor.
    std::vector<int> order;
    std::vector<std::future<void>> pending;
    {
        GpuRenderThread thread(QStringLiteral("com.olvo.test"));
        // Keeps the render thread busy for 20 ms, so that the 50 tasks behind it are most likely
        // still queued when the destructor starts.
        pending.push_back(thread.submit([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }));
        for (int i = 0; i < 50; ++i)
            pending.push_back(thread.submit([&order, i] { order.push_back(i); }));
    } // the destructor runs what was handed in
    // A wait of zero seconds only asks for the state, so a task still unfinished here fails the
    // test.
    for (auto& future : pending)
        EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(GpuRenderThreadTest, ATaskExceptionReachesTheCallerAndTheThreadGoesOn)
{
    GpuRenderThread thread(QStringLiteral("com.olvo.test"));
    // A failing GL operation inside a task: a texture wider than any GPU allows.
    try {
        // The width is 1,048,576 texels. The error is thrown on the render thread and comes out of
        // run() on this one, with its type and kind kept.
        thread.run([] { GlTexture texture(GlTexture::Format::rgba8, 1 << 20, 1); });
        ADD_FAILURE() << "no exception";
    } catch (const GpuError& error) {
        EXPECT_EQ(error.kind(), GpuError::Kind::invalidImage);
    }
    // With submit() the exception stays in the future until get() is called.
    auto future = thread.submit([]() -> int { throw std::runtime_error("task failed"); });
    EXPECT_THROW(future.get(), std::runtime_error);
    EXPECT_EQ(thread.run([] { return 1; }), 1);
}

TEST(GpuRenderThreadTest, RunFromOneOfItsOwnTasksDoesNotWait)
{
    GpuRenderThread thread(QStringLiteral("com.olvo.test"));
    // The outer task already occupies the render thread, so an inner run() that queued its work
    // and waited would wait for itself forever. It runs in place instead: 5, then 1 added.
    const int result = thread.run([&] { return thread.run([] { return 5; }) + 1; });
    EXPECT_EQ(result, 6);
}

// Renders `rounds` frames of a colour of its own on one render thread and
// counts the frames that read back wrong.
int renderRounds(GpuRenderThread& thread, float red, std::uint8_t expectedRed, int rounds)
{
    // All rounds form one task, so the target and the readback are made, used and destroyed on the
    // render thread.
    return thread.run([=] {
        GlRenderTarget target(64, 48);
        PixelReadback readback;
        BgraImage image(64, 48);
        int wrong = 0;
        for (int i = 0; i < rounds; ++i) {
            target.clear(red, 0, 1, 1);
            readback.read(target, image.view());
            // The pixel checked moves along the diagonal with the round. Red is what tells the two
            // threads' frames apart: 1.0 gives {255, 0, 255, 255} and 0.0 gives {255, 0, 0, 255},
            // so a frame mixed up between contexts is counted.
            if (image.pixel(i % 64, i % 48) != Bgra{255, 0, expectedRed, 255})
                ++wrong;
        }
        return wrong;
    });
}

TEST(GpuRenderThreadTest, TwoRenderThreadsDrawAtOnceWithContextsOfTheirOwn)
{
    GpuRenderThread compositor(QStringLiteral("com.olvo.compositor"));
    GpuRenderThread mixer(QStringLiteral("com.olvo.mixer"));
    EXPECT_NE(compositor.run([] { return QThread::currentThread(); }),
              mixer.run([] { return QThread::currentThread(); }));

    std::atomic_int wrong = 0;
    // run() blocks its caller, so a helper thread waits for the mixer while this one waits for the
    // compositor, and both draw at the same time. The counter is atomic because both callers add
    // to it.
    std::thread other([&] { wrong += renderRounds(mixer, 0.0f, 0, 40); });
    wrong += renderRounds(compositor, 1.0f, 255, 40);
    other.join();
    EXPECT_EQ(wrong.load(), 0);

    // Each thread keeps drawing after the other is gone.
    EXPECT_EQ(renderRounds(compositor, 1.0f, 255, 2), 0);
}

TEST(GpuRenderThreadTest, AGlObjectLeftOnAnotherThreadIsNotDeletedInTheWrongContext)
{
    GpuRenderThread first(QStringLiteral("com.olvo.first"));
    GpuRenderThread second(QStringLiteral("com.olvo.second"));
    BgraImage red(2, 2);
    red.fill({0, 0, 255, 255});

    // The second thread owns a texture under the same name as the one that the
    // first thread's texture is wrongly let go of on the second thread.
    auto stray = std::make_unique<GlTexture>(first.run([&] { return GlTexture::fromBgra(red.view()); }));
    testing::internal::CaptureStdout();
    const auto [sameName, drawn] = second.run([&] {
        const GlTexture own = GlTexture::fromBgra(red.view());
        // Contexts that share nothing number their textures separately, so the first texture of
        // each often gets the same name.
        const bool same = own.id() == stray->id();
        // The destructor runs here with the second context current. Deleting by name would then
        // take away own instead of the first thread's texture.
        stray.reset();
        const GlQuad quad;
        const GlProgram sampler = GlProgram::build("sample", GlQuad::uprightVertexSource, test::sampleFragment);
        const GlRenderTarget target(2, 2);
        // Starts from transparent black, so the red pixel read back at the end can only come from
        // sampling own.
        target.clear(0, 0, 0, 0);
        own.bind(0);
        sampler.setUniform("source", 0);
        quad.draw();
        return std::make_pair(same, PixelReadback().read(target).pixel(1, 1));
    });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sameName) << "the two contexts gave different names; the test proves less";
    EXPECT_EQ(drawn, (Bgra{0, 0, 255, 255}));
    EXPECT_NE(printed.find("Olvo: a GL object was released away from its render thread"), std::string::npos)
        << printed;
}

} // namespace
} // namespace olvo
