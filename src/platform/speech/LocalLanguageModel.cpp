/*
 * Asks a language-model server on this computer for JSON answers over HTTP. availability() yields
 * a model name that respond() can be given; both send through exchange(), which bounds the time
 * and size of an answer and turns transport failures into LanguageModelError. Judging the HTTP
 * status and the JSON is left to those two. Requests share the options but no connection. The
 * coroutines use the object after they resume, so it must outlive their tasks.
 */
#include "platform/speech/LocalLanguageModel.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <memory>

namespace olvo {

LanguageModelError::LanguageModelError(Kind kind, const QString& detail)
    : std::runtime_error(detail.toStdString())
    , m_kind(kind)
{
}

LocalLanguageModel::LocalLanguageModel(Options options)
    : m_options(options)
{
}

LocalLanguageModel::Options LocalLanguageModel::savedOptions()
{
    Options options;
    bool ok = false;
    const int port = QSettings().value(QLatin1String(kPortSettingsKey)).toInt(&ok);
    // A missing, non-numeric or out-of-range setting, such as 0 or 70000, leaves the default port.
    if (ok && port > 0 && port <= 65535)
        options.port = quint16(port);
    return options;
}

QString LocalLanguageModel::address() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_options.port);
}

QCoro::Task<LocalLanguageModel::Reply> LocalLanguageModel::exchange(QString path, std::optional<QByteArray> postBody,
                                                                   int timeoutMs) const
{
    // Owned by the event loop's clean-up, not by this frame: the reply may
    // finish (and resume this coroutine) inside a signal of its own.
    auto* manager = new QNetworkAccessManager;
    // The transcript stays on this computer: no proxy, no redirect.
    manager->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://") + address() + path));
    // A redirect comes back as its 3xx status, which respond() refuses and availability() reports
    // as unusable.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = nullptr;
    if (postBody) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = manager->post(request, *postBody);
    } else {
        reply = manager->get(request);
    }

    struct State {
        bool timedOut = false;
        bool tooLarge = false;
        QByteArray body;
    };
    auto state = std::make_shared<State>();
    const qint64 limit = m_options.answerLimitBytes;
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [state, reply] {
        // Set before abort(), which finishes the reply and may resume the coroutine at once: the
        // reason must already be there.
        state->timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state, reply, limit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the limit ends the exchange early; a missing or wrong one is
        // caught by the count in the readyRead handler.
        if (length.isValid() && length.toLongLong() > limit) {
            state->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, reply, limit] {
        // One byte past the limit tells a full answer from one too large: with a limit of 10 and 8
        // bytes held, up to 3 are read, and 11 is too large.
        state->body += reply->read(limit + 1 - state->body.size());
        if (state->body.size() > limit) {
            state->tooLarge = true;
            reply->abort();
        }
    });
    // One deadline for the whole exchange, not restarted by arriving data; zero or a negative time
    // becomes 1 ms.
    deadline->start(std::max(1, timeoutMs));
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished();
    deadline->stop();
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    if (!state->tooLarge && state->body.size() <= limit)
        state->body += reply->read(limit + 1 - state->body.size());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString error = reply->errorString();
    reply->deleteLater();
    manager->deleteLater();

    // The time-out and the size are tested before the status: an abort before any header leaves
    // status 0, which would otherwise pass for unreachable.
    if (state->timedOut) {
        throw LanguageModelError(LanguageModelError::Kind::timedOut,
                                 QStringLiteral("no answer from %1 within %2 s").arg(address()).arg(timeoutMs / 1000.0));
    }
    if (state->tooLarge || state->body.size() > limit) {
        throw LanguageModelError(LanguageModelError::Kind::tooLarge,
                                 QStringLiteral("the answer of %1 is larger than %2 bytes").arg(address()).arg(limit));
    }
    // No status means that no HTTP answer came. An error status such as 404 is still a Reply for
    // the caller to judge.
    if (status == 0)
        throw LanguageModelError(LanguageModelError::Kind::unreachable, QStringLiteral("%1: %2").arg(address(), error));
    co_return Reply{status, state->body};
}

QCoro::Task<LocalLanguageModel::Availability> LocalLanguageModel::availability() const
{
    using Kind = Availability::Kind;
    Reply reply;
    try {
        Reply answered = co_await exchange(QStringLiteral("/api/tags"), std::nullopt, m_options.probeTimeoutMs);
        reply = std::move(answered);
    } catch (const LanguageModelError& error) {
        // Without an HTTP answer the server counts as not running; one that is too slow or sends
        // too much is there, but unusable.
        co_return Availability{error.kind() == LanguageModelError::Kind::unreachable ? Kind::notRunning : Kind::unusable,
                               {}};
    }
    if (reply.status != 200)
        co_return Availability{Kind::unusable, {}};
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    const QJsonValue models = document.object().value(QStringLiteral("models"));
    // Malformed JSON gives a null document and ends here as unusable, while an empty array goes on
    // and becomes noModel.
    if (!document.isObject() || !models.isArray())
        co_return Availability{Kind::unusable, {}};
    // The first entry with a name wins, in the server's order.
    for (const QJsonValue& entry : models.toArray()) {
        const QString name = entry.toObject().value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            co_return Availability{Kind::available, name};
    }
    co_return Availability{Kind::noModel, {}};
}

QCoro::Task<QByteArray> LocalLanguageModel::respond(QString model, QString instructions, QString prompt,
                                                    QByteArray schema) const
{
    const QJsonDocument schemaDocument = QJsonDocument::fromJson(schema);
    if (!schemaDocument.isObject())
        throw LanguageModelError(LanguageModelError::Kind::badAnswer, QStringLiteral("the answer's schema is not an object"));
    const auto message = [](const char* role, const QString& content) {
        return QJsonObject{{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), content}};
    };
    // The answer is parsed as a single document, so streaming is off. The schema goes out twice,
    // in `format` and as text in a system message.
    const QJsonObject request{
        {QStringLiteral("model"), model},
        {QStringLiteral("stream"), false},
        {QStringLiteral("format"), schemaDocument.object()},
        {QStringLiteral("messages"),
         QJsonArray{message("system", instructions),
                    message("system", QStringLiteral("Answer with JSON that follows this schema: ")
                                          + QString::fromUtf8(schemaDocument.toJson(QJsonDocument::Compact))),
                    message("user", prompt)}},
    };
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    const Reply reply = co_await exchange(QStringLiteral("/api/chat"), body, m_options.answerTimeoutMs);
    const QJsonDocument answer = QJsonDocument::fromJson(reply.body);
    // An `error` string in the body is added, cut at 200 characters: a 404 with "no such model"
    // ends in "answered HTTP 404 — no such model". Without one the status stands alone.
    if (reply.status != 200) {
        const QString error = answer.object().value(QStringLiteral("error")).toString();
        throw LanguageModelError(LanguageModelError::Kind::refused,
                                 QStringLiteral("%1 answered HTTP %2%3")
                                     .arg(address())
                                     .arg(reply.status)
                                     .arg(error.isEmpty() ? QString() : QStringLiteral(" — ") + error.left(200)));
    }
    const QJsonValue content = answer.object().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    // A level missing from the path gives an undefined value, so this one test covers them all. An
    // empty string passes, and the text is returned unparsed.
    if (!content.isString()) {
        throw LanguageModelError(LanguageModelError::Kind::badAnswer,
                                 QStringLiteral("%1 answered without a message").arg(address()));
    }
    co_return content.toString().toUtf8();
}

} // namespace olvo
