#pragma once

// What the scene engine tests share: fresh user defaults for each test and
// capture feeds the test drives itself.
#include "streaming/scenes/CaptureFeed.h"
#include "streaming/scenes/LiveSource.h"
#include "streaming/scenes/SceneEngine.h"
#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace olvo::test {

// Pumps the event loop until `done` or `limitMs` have passed.
template <typename Done>
bool pumpUntil(Done done, int limitMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Empty user defaults of this test alone (tests run side by side).
inline void freshSceneSettings()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    clearSettingsOf(QStringLiteral("Olvo Scene Engine Tests %1.%2")
                        .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name())));
}

// Makes the engine's capture feeds: each starts at once (or fails with the
// description the test set for its key, or waits while held) and delivers
// the frames the test sends. Counts what was made, opened and closed.
class TestFeeds {
public:
    SceneEngine::FeedMaker maker()
    {
        return [this](const LiveSource& source, double) -> std::shared_ptr<CaptureFeed> {
            const std::optional<QString> key = source.feedKey();
            if (!key)
                return nullptr;
            std::lock_guard lock(m_lock);
            ++m_made[*key];
            return std::make_shared<Feed>(*this, *key);
        };
    }

    void failWith(const QString& key, const QString& description)
    {
        std::lock_guard lock(m_lock);
        m_failures[key] = description;
    }
    void clearFailure(const QString& key)
    {
        std::lock_guard lock(m_lock);
        m_failures.erase(key);
    }
    // Opens wait until released.
    void hold()
    {
        std::lock_guard lock(m_lock);
        m_held = true;
    }
    void release()
    {
        std::lock_guard lock(m_lock);
        m_held = false;
        m_changed.notify_all();
    }

    // A frame to every open feed of `key`; false when none is open.
    bool send(const QString& key, std::shared_ptr<const BgraImage> frame)
    {
        std::vector<CaptureFeed::Deliver> deliveries;
        {
            std::lock_guard lock(m_lock);
            for (const auto& [id, open] : m_open)
                if (open.key == key)
                    deliveries.push_back(open.deliver);
        }
        for (const auto& deliver : deliveries)
            deliver(frame);
        return !deliveries.empty();
    }

    int made(const QString& key) const
    {
        std::lock_guard lock(m_lock);
        const auto it = m_made.find(key);
        return it == m_made.end() ? 0 : it->second;
    }
    // Captures open now, of every key.
    int openCount() const
    {
        std::lock_guard lock(m_lock);
        return int(m_open.size());
    }
    int openCount(const QString& key) const
    {
        std::lock_guard lock(m_lock);
        int count = 0;
        for (const auto& [id, open] : m_open)
            count += open.key == key ? 1 : 0;
        return count;
    }

private:
    struct Open {
        QString key;
        CaptureFeed::Deliver deliver;
    };

    class OpenCapture : public CaptureFeed::Running {
    public:
        OpenCapture(TestFeeds& feeds, int id) : m_feeds(feeds), m_id(id) {}
        void close() override
        {
            std::lock_guard lock(m_feeds.m_lock);
            m_feeds.m_open.erase(m_id);
        }

    private:
        TestFeeds& m_feeds;
        int m_id;
    };

    class Feed : public CaptureFeed {
    public:
        Feed(TestFeeds& feeds, QString key)
            : CaptureFeed([&feeds, key](const Deliver& deliver) -> std::unique_ptr<CaptureFeed::Running> {
                std::unique_lock lock(feeds.m_lock);
                feeds.m_changed.wait(lock, [&] { return !feeds.m_held; });
                if (const auto failure = feeds.m_failures.find(key); failure != feeds.m_failures.end())
                    throw CaptureFeed::Error(failure->second);
                const int id = ++feeds.m_nextID;
                feeds.m_open[id] = {key, deliver};
                return std::make_unique<OpenCapture>(feeds, id);
            })
        {
        }
    };

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    int m_nextID = 0;
    std::map<QString, int> m_made;
    std::map<QString, QString> m_failures;
    std::map<int, Open> m_open;
};

// A 200 × 100 picture file, its left half red and its right half green.
inline bool saveHalvesPicture(const QString& path)
{
    QImage halves(200, 100, QImage::Format_RGB32);
    QPainter painter(&halves);
    painter.fillRect(0, 0, 100, 100, Qt::red);
    painter.fillRect(100, 0, 100, 100, Qt::green);
    painter.end();
    return halves.save(path);
}

// A BGRA frame of one colour.
inline std::shared_ptr<const BgraImage> solidFrame(int width, int height, Bgra colour)
{
    auto frame = std::make_shared<BgraImage>(width, height);
    frame->fill(colour);
    return frame;
}

} // namespace olvo::test
