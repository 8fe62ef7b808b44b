#pragma once

#include <QFuture>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace olvo {

struct SecretStoreOptions {
    // A keyring may ask the user to unlock it, so the wait is generous.
    std::chrono::milliseconds timeout{std::chrono::seconds(120)};
};

// Generic passwords in the user's keyring (the Secret Service, reached through
// QtKeychain), each named by a service and an account.
//
// All keyring work runs on one thread of its own, the keyring thread, which
// alone ever calls QtKeychain: the library keeps one queue of jobs per process
// and answers on the thread that created it. The calls below may be made from
// any other thread; none of them waits for D-Bus on the caller's thread.
// The asynchronous calls return a future that finishes on the keyring thread
// with the answer, or with a SecretError once the keyring has failed or has
// not answered within the options' time-out. A request left without answer
// stays queued in the keyring library, so the requests after it time out too
// until the keyring answers again.
//
// There is no plain-text fallback: when no keyring answers, the call fails.
// A secret never appears in an error text.
class SecretStore {
public:
    class SecretError : public std::runtime_error {
    public:
        enum class Kind {
            unavailable,   // no keyring service could be reached
            accessDenied,  // the keyring refused (locked, or the user said no)
            timedOut,      // the keyring did not answer in time
            failed,        // any other error the keyring reported
        };

        SecretError(Kind kind, const QString& detail);

        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    using Options = SecretStoreOptions;

    // The stored secret, or no value when nothing is stored under that name.
    static QFuture<std::optional<QString>> readLater(const QString& service, const QString& account,
                                                     const Options& options = {});
    // Stores the secret, replacing an earlier one.
    static QFuture<void> writeLater(const QString& service, const QString& account, const QString& secret,
                                    const Options& options = {});
    // Removes the secret; removing one that does not exist is no error. A
    // secret the keyring keeps behind a lock is not removed, and the removal
    // fails (accessDenied).
    static QFuture<void> removeLater(const QString& service, const QString& account, const Options& options = {});

    // The same, waiting for the answer (throwing SecretError). For threads
    // that may wait: a worker, a command-line tool. On the application's
    // main thread a local event loop turns while the keyring thread works,
    // for the few callers there that cannot go on without the answer.
    static std::optional<QString> read(const QString& service, const QString& account, const Options& options = {});
    static void write(const QString& service, const QString& account, const QString& secret,
                      const Options& options = {});
    static void remove(const QString& service, const QString& account, const Options& options = {});
};

} // namespace olvo
