#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace olvo::test {

// A Secret Service of the test's own (a private session bus with
// gnome-keyring, started by the test services script) that the test can
// freeze and thaw: while paused, the keyring owns its bus name but answers
// nothing, as a hung or stopped keyring daemon does. start() points this
// process's DBUS_SESSION_BUS_ADDRESS at it, so it must run before anything
// in the process has reached a session bus.
class PausedKeyring {
public:
    PausedKeyring() = default;
    ~PausedKeyring();
    PausedKeyring(const PausedKeyring&) = delete;
    PausedKeyring& operator=(const PausedKeyring&) = delete;

    // Empty on success, else what went wrong.
    QString start();
    void pause();
    void resume();

private:
    QTemporaryDir m_state;
    pid_t m_keyring = 0;
    bool m_started = false;
};

// A suite on one PausedKeyring, started before its first case.
class PausedKeyringTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        keyring = new PausedKeyring;
        startFailure = keyring->start();
    }

    static void TearDownTestSuite()
    {
        delete keyring;
        keyring = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(startFailure.isEmpty()) << startFailure.toStdString(); }

    static inline PausedKeyring* keyring = nullptr;
    static inline QString startFailure;
};

} // namespace olvo::test
