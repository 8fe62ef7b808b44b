#pragma once

#include <QString>

#include <exception>
#include <string>

namespace olvo {

// Why publishing to an RTMP server failed or stopped. The kinds are the ones
// a user must be told apart: the network, the certificate, the server hanging
// up (and at which step), a refusal with a status code, a server that never
// answered or stopped answering. what() is a sentence with an optional
// detail after a colon; it never carries the ingest URL or the stream key
// (the publisher removes both from every detail before it gets here). The
// status code and the detail are kept as serverText() makes them.
class RtmpError : public std::exception {
public:
    enum class Kind {
        socketFailure,      // the TCP connection could not be made or failed
        tlsFailure,         // the secure connection failed (the certificate did not verify)
        closedByServer,     // the server closed the connection; step() tells when
        failureStatus,      // the server answered with a failure status; statusCode() tells which
        connectionTimeout,  // no answer to the connection and handshake in time
        requestTimeout,     // a request of the connection or publishing got no answer in time
        unsupportedCommand, // the server asked for something the publisher cannot do
        invalidState,       // the publisher cannot do that now (connected twice, closed)
    };
    enum class Step { none, connect, publish };

    explicit RtmpError(Kind kind, Step step = Step::none, const QString& statusCode = {}, const QString& detail = {});

    Kind kind() const { return m_kind; }
    Step step() const { return m_step; }
    QString statusCode() const { return m_statusCode; }
    QString detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.c_str(); }

    // The sentence of a kind (for closedByServer: of the step).
    static QString description(Kind kind, Step step = Step::none);

    // How much of a server's text (a status code, a description) an error
    // keeps.
    static constexpr qsizetype serverTextLimit = 200;
    // `text` that came from outside, fit for a message, a log line or the
    // screen (see outsideText).
    static QString serverText(QStringView text, qsizetype limit = serverTextLimit);

private:
    Kind m_kind;
    Step m_step;
    QString m_statusCode;
    QString m_detail;
    std::string m_what;
};

} // namespace olvo
