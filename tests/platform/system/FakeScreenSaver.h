#pragma once

// A screen saver service of our own on the test session bus: it answers
// Inhibit with a new cookie and counts what is held. It runs on a thread of
// its own with its own bus connection, so that blocking calls from the main
// thread reach it through the bus daemon.

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QThread>

#include <atomic>
#include <mutex>

namespace olvo::test {

class ScreenSaverObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    std::mutex lock;
    QSet<uint> held;
    uint next = 41;
    QString lastReason;

public slots:
    uint Inhibit(const QString&, const QString& reason)
    {
        std::lock_guard guard(lock);
        held.insert(++next);
        lastReason = reason;
        return next;
    }
    void UnInhibit(uint cookie)
    {
        std::lock_guard guard(lock);
        held.remove(cookie);
    }
};

class FakeScreenSaver {
public:
    FakeScreenSaver()
    {
        m_thread.start();
        m_object = new ScreenSaverObject;
        m_object->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_object,
            [this] {
                auto connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-screensaver"));
                m_registered = connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), m_object,
                                                         QDBusConnection::ExportAllSlots)
                    && connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeScreenSaver()
    {
        QMetaObject::invokeMethod(
            m_object,
            [this] {
                QDBusConnection connection(QStringLiteral("fake-screensaver"));
                connection.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
                QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
                delete m_object;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    bool isRegistered() const { return m_registered; }
    int heldCount()
    {
        std::lock_guard guard(m_object->lock);
        return m_object->held.size();
    }
    QString lastReason()
    {
        std::lock_guard guard(m_object->lock);
        return m_object->lastReason;
    }

private:
    QThread m_thread;
    ScreenSaverObject* m_object = nullptr;
    bool m_registered = false;
};

} // namespace olvo::test
