// The queue the chat pictures are drawn on: off the owner's thread, one at a
// time, the newest request winning, results back on the owner's thread in
// order, and nothing handed back once the queue is gone.
#include "streaming/scenes/SceneEngineChatQueue.h"

#include "streaming/scenes/SceneEngineTestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace olvo {
namespace {

using test::pumpUntil;

// A gate a draw waits at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;

    void pass()
    {
        std::unique_lock guard(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    }
    void opened()
    {
        const std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    bool reached()
    {
        const std::lock_guard guard(lock);
        return waiting > 0;
    }
};

// What the draws did, written from the pool and read on the main thread.
struct Record {
    std::mutex lock;
    std::vector<int> drawn;
    std::vector<Qt::HANDLE> drawThreads;
    std::atomic<int> finished = 0;
    std::vector<int> delivered; // main thread only
    std::vector<Qt::HANDLE> deliveryThreads;
};

ChatDrawQueue::Draw drawing(int number, Record& record, Gate* gate = nullptr)
{
    return [number, &record, gate]() -> std::function<void()> {
        {
            const std::lock_guard guard(record.lock);
            record.drawn.push_back(number);
            record.drawThreads.push_back(QThread::currentThreadId());
        }
        if (gate)
            gate->pass();
        ++record.finished;
        return [number, &record] {
            record.delivered.push_back(number);
            record.deliveryThreads.push_back(QThread::currentThreadId());
        };
    };
}

TEST(ChatDrawQueueTest, DrawsRunElsewhereOneAtATimeAndOnlyTheNewestWaitingOneFollows)
{
    QObject receiver;
    Record record;
    Gate gate;
    ChatDrawQueue queue(&receiver);
    queue.submit(drawing(1, record, &gate));
    ASSERT_TRUE(pumpUntil([&] { return gate.reached(); }));
    for (int number = 2; number <= 5; ++number)
        queue.submit(drawing(number, record));

    // The main thread goes on while the first draw is held.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(pumpUntil([&] { return ticked; })) << "the event loop turns while a draw runs";
    EXPECT_TRUE(record.delivered.empty());

    gate.opened();
    ASSERT_TRUE(pumpUntil([&] { return record.delivered.size() == 2; }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(record.drawn, (std::vector<int>{1, 5})) << "requests replaced while waiting are never drawn";
    EXPECT_EQ(record.delivered, (std::vector<int>{1, 5})) << "results arrive in the order drawn";
    for (const Qt::HANDLE thread : record.drawThreads)
        EXPECT_NE(thread, QThread::currentThreadId()) << "a draw ran on the main thread";
    for (const Qt::HANDLE thread : record.deliveryThreads)
        EXPECT_EQ(thread, QThread::currentThreadId()) << "a result was handed back on another thread";

    // Once idle, a request starts at once again.
    queue.submit(drawing(6, record));
    ASSERT_TRUE(pumpUntil([&] { return record.delivered.size() == 3; }));
    EXPECT_EQ(record.delivered.back(), 6);
}

TEST(ChatDrawQueueTest, ADroppedQueueWaitsForNoDrawAndHandsNothingBack)
{
    Record record;
    Gate gate;
    auto receiver = std::make_unique<QObject>();
    auto queue = std::make_unique<ChatDrawQueue>(receiver.get());
    queue->submit(drawing(1, record, &gate));
    ASSERT_TRUE(pumpUntil([&] { return gate.reached(); }));
    queue->submit(drawing(2, record));

    // Dropped while its draw is held at the gate: it returns at once.
    queue.reset();
    receiver.reset();
    EXPECT_EQ(record.finished, 0);

    gate.opened();
    ASSERT_TRUE(pumpUntil([&] { return record.finished == 1; }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(record.drawn, (std::vector<int>{1})) << "the waiting draw of a dropped queue ran";
    EXPECT_TRUE(record.delivered.empty()) << "a dropped queue handed a result back";
}

} // namespace
} // namespace olvo
