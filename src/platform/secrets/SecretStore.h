#pragma once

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
// QtKeychain), each named by a service and an account. Every call blocks until
// the keyring has answered, spinning a local event loop meanwhile, so it must
// run on a thread that has a Qt event loop: the application's main thread.
//
// There is no plain-text fallback: when no keyring answers, the call throws.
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
    static std::optional<QString> read(const QString& service, const QString& account, const Options& options = {});

    // Stores the secret, replacing an earlier one.
    static void write(const QString& service, const QString& account, const QString& secret,
                      const Options& options = {});

    // Removes the secret; removing one that does not exist is no error.
    static void remove(const QString& service, const QString& account, const Options& options = {});
};

} // namespace olvo
