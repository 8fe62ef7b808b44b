#include "app/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>
#include <future>
#include <memory>
#include <thread>

namespace olvo {
namespace {

using namespace std::chrono_literals;

// Where the deadline's action ran, and for which signal.
struct Ended {
    int signalNumber = -1;
    std::thread::id thread;
};

// Options whose deadline sets `ended` instead of ending the process. The
// watchdog may act after the object is gone: it shares the promise.
TerminationSignals::Options recording(const std::shared_ptr<std::promise<Ended>>& ended)
{
    TerminationSignals::Options options;
    options.deadline = 20ms;
    options.onDeadline = [ended](int number) { ended->set_value({number, std::this_thread::get_id()}); };
    return options;
}

TEST(TerminationSignalsTest, ASigtermArrivesAsASignalOnTheMainThread)
{
    TerminationSignals signals_(recording(std::make_shared<std::promise<Ended>>()));
    QSignalSpy received(&signals_, &TerminationSignals::received);
    ASSERT_EQ(std::raise(SIGTERM), 0); // the process lives on
    ASSERT_TRUE(received.wait(2000));
    EXPECT_EQ(received.first().first().toInt(), SIGTERM);
}

TEST(TerminationSignalsTest, ASigtermEndsTheProcessEvenWhenTheMainThreadNeverReadsIt)
{
    auto ended = std::make_shared<std::promise<Ended>>();
    std::future<Ended> result = ended->get_future();
    {
        TerminationSignals signals_(recording(ended));
        ASSERT_EQ(std::raise(SIGTERM), 0);
        // The main thread stays busy: no event is processed here.
        ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    }
    const Ended how = result.get();
    EXPECT_EQ(how.signalNumber, SIGTERM);
    EXPECT_NE(how.thread, std::this_thread::get_id()) << "the watchdog keeps the time, not the main thread";
}

TEST(TerminationSignalsTest, AnOrdinaryQuitStartsTheDeadlineToo)
{
    auto ended = std::make_shared<std::promise<Ended>>();
    std::future<Ended> result = ended->get_future();
    auto signals_ = std::make_unique<TerminationSignals>(recording(ended));
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    // The object goes with the rest of the program; its deadline stays.
    signals_.reset();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get().signalNumber, 0);
}

TEST(TerminationSignalsTest, WithoutASignalOrAQuitNothingIsEnded)
{
    auto ended = std::make_shared<std::promise<Ended>>();
    std::future<Ended> result = ended->get_future();
    { TerminationSignals signals_(recording(ended)); }
    // The destructor has joined the idle watchdog: it can no longer act.
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
}

} // namespace
} // namespace olvo
