#include "platform/speech/LocalLanguageModel.h"

#include <QEventLoop>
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
    if (ok && port > 0 && port <= 65535)
        options.port = quint16(port);
    return options;
}

QString LocalLanguageModel::address() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_options.port);
}

LocalLanguageModel::Reply LocalLanguageModel::exchange(const QString& path, const QByteArray* postBody,
                                                       int timeoutMs) const
{
    QNetworkAccessManager manager;
    // The transcript stays on this computer: no proxy, no redirect.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://") + address() + path));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    std::unique_ptr<QNetworkReply> reply;
    if (postBody) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply.reset(manager.post(request, *postBody));
    } else {
        reply.reset(manager.get(request));
    }

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    bool tooLarge = false;
    QByteArray body;
    const qint64 limit = m_options.answerLimitBytes;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        body += reply->read(limit + 1 - body.size());
        if (body.size() > limit) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(std::max(1, timeoutMs));
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    if (timedOut) {
        throw LanguageModelError(LanguageModelError::Kind::timedOut,
                                 QStringLiteral("no answer from %1 within %2 s").arg(address()).arg(timeoutMs / 1000.0));
    }
    if (tooLarge) {
        throw LanguageModelError(LanguageModelError::Kind::tooLarge,
                                 QStringLiteral("the answer of %1 is larger than %2 bytes").arg(address()).arg(limit));
    }
    if (!tooLarge && body.size() <= limit)
        body += reply->read(limit + 1 - body.size());
    if (body.size() > limit) {
        throw LanguageModelError(LanguageModelError::Kind::tooLarge,
                                 QStringLiteral("the answer of %1 is larger than %2 bytes").arg(address()).arg(limit));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        throw LanguageModelError(LanguageModelError::Kind::unreachable,
                                 QStringLiteral("%1: %2").arg(address(), reply->errorString()));
    }
    return {status, body};
}

LocalLanguageModel::Availability LocalLanguageModel::availability() const
{
    using Kind = Availability::Kind;
    Reply reply;
    try {
        reply = exchange(QStringLiteral("/api/tags"), nullptr, m_options.probeTimeoutMs);
    } catch (const LanguageModelError& error) {
        return {error.kind() == LanguageModelError::Kind::unreachable ? Kind::notRunning : Kind::unusable, {}};
    }
    if (reply.status != 200)
        return {Kind::unusable, {}};
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    const QJsonValue models = document.object().value(QStringLiteral("models"));
    if (!document.isObject() || !models.isArray())
        return {Kind::unusable, {}};
    for (const QJsonValue& entry : models.toArray()) {
        const QString name = entry.toObject().value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            return {Kind::available, name};
    }
    return {Kind::noModel, {}};
}

QByteArray LocalLanguageModel::respond(const QString& model, const QString& instructions, const QString& prompt,
                                       const QByteArray& schema) const
{
    const QJsonDocument schemaDocument = QJsonDocument::fromJson(schema);
    if (!schemaDocument.isObject())
        throw LanguageModelError(LanguageModelError::Kind::badAnswer, QStringLiteral("the answer's schema is not an object"));
    const auto message = [](const char* role, const QString& content) {
        return QJsonObject{{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), content}};
    };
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
    const Reply reply = exchange(QStringLiteral("/api/chat"), &body, m_options.answerTimeoutMs);
    const QJsonDocument answer = QJsonDocument::fromJson(reply.body);
    if (reply.status != 200) {
        const QString error = answer.object().value(QStringLiteral("error")).toString();
        throw LanguageModelError(LanguageModelError::Kind::refused,
                                 QStringLiteral("%1 answered HTTP %2%3")
                                     .arg(address())
                                     .arg(reply.status)
                                     .arg(error.isEmpty() ? QString() : QStringLiteral(" — ") + error.left(200)));
    }
    const QJsonValue content = answer.object().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    if (!content.isString()) {
        throw LanguageModelError(LanguageModelError::Kind::badAnswer,
                                 QStringLiteral("%1 answered without a message").arg(address()));
    }
    return content.toString().toUtf8();
}

} // namespace olvo
