#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace olvo {

// Why a request to the local language model failed.
class LanguageModelError : public std::runtime_error {
public:
    enum class Kind {
        unreachable, // nothing answers at the address
        timedOut,    // no whole answer within the time allowed
        tooLarge,    // the answer is larger than the limit
        refused,     // an HTTP error status
        badAnswer,   // the answer is not what the server's interface promises
    };

    LanguageModelError(Kind kind, const QString& detail);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Where the local language model is asked, and how long and how much it
// may answer.
struct LanguageModelOptions {
    static constexpr quint16 kDefaultPort = 11434;
    quint16 port = kDefaultPort; // on 127.0.0.1
    int probeTimeoutMs = 2000;     // the availability check
    int answerTimeoutMs = 180000;  // one answer of the model
    qint64 answerLimitBytes = 1 << 20;
};

// A language model served on this computer by an Ollama-compatible server
// on the loopback interface (127.0.0.1; nothing is ever sent elsewhere, no
// proxy is used and no redirect is followed). Every call is asynchronous on
// the calling thread's event loop (the GUI thread's): it waits for its
// answer without blocking, and ends at the latest at its time-out.
class LocalLanguageModel {
public:
    static constexpr quint16 kDefaultPort = LanguageModelOptions::kDefaultPort;
    // The user default that may move the server to another loopback port.
    static constexpr const char* kPortSettingsKey = "olvo.aitrim.modelPort";

    using Options = LanguageModelOptions;

    struct Availability {
        enum class Kind {
            available, // `model` answers
            notRunning, // nothing answers at the address
            noModel,    // the server answers but holds no model
            unusable,   // the server answers, but not as an Ollama-compatible one
        };
        Kind kind = Kind::notRunning;
        QString model;

        friend bool operator==(const Availability&, const Availability&) = default;
    };

    explicit LocalLanguageModel(Options options = {});

    // The options with the port of the user defaults (the default port when
    // none, or not a port, is stored).
    static Options savedOptions();

    const Options& options() const { return m_options; }
    // "127.0.0.1:11434"
    QString address() const;

    // Asks the server which models it holds; the first one serves.
    QCoro::Task<Availability> availability() const;

    // One answer of `model`: the instructions as the system message, `prompt`
    // as the user's, the reply constrained to the JSON schema `schema` (and
    // the schema also stated in the prompt). Returns the generated content,
    // the JSON text of the answer. Throws LanguageModelError.
    QCoro::Task<QByteArray> respond(QString model, QString instructions, QString prompt, QByteArray schema) const;

private:
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<Reply> exchange(QString path, std::optional<QByteArray> postBody, int timeoutMs) const;

    Options m_options;
};

} // namespace olvo
