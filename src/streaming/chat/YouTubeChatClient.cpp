#include "streaming/chat/YouTubeChatClient.h"

#include "streaming/chat/YouTubeBodyReader.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace olvo {

namespace {

using QueryItems = std::vector<std::pair<QString, QString>>;

int milliseconds(double seconds)
{
    const double ms = std::ceil(seconds * 1000);
    return ms > 0 ? int(std::min(ms, double(std::numeric_limits<int>::max()))) : 0;
}

} // namespace

// The polling, on the client's thread: one look-up of the live chat, then
// one page at a time, each after the wait the last one set. Everything
// here, the page token included, is touched on this thread only.
class YouTubeChatClient::Poller : public QObject {
public:
    Poller(QString apiKey, QString videoID, Settings settings)
        : m_apiKey(std::move(apiKey))
        , m_videoID(std::move(videoID))
        , m_settings(std::move(settings))
    {
    }

    ChatMessageHandler onMessage;

    bool isStarted() const { return m_started; }

    void start()
    {
        if (m_started)
            return;
        m_started = true;
        if (!m_network) {
            m_network = new QNetworkAccessManager(this);
            m_timer = new QTimer(this);
            m_timer->setSingleShot(true);
            m_timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(m_timer, &QTimer::timeout, this, [this] { fetchPage(); });
        }
        m_reply = get(QStringLiteral("/youtube/v3/videos"), {{QStringLiteral("part"), QStringLiteral("liveStreamingDetails")},
                                                             {QStringLiteral("id"), m_videoID},
                                                             {QStringLiteral("key"), m_apiKey}});
        QNetworkReply* reply = m_reply;
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] { lookedUp(reply); });
    }

    void stop()
    {
        m_started = false;
        if (m_timer)
            m_timer->stop();
        if (QNetworkReply* reply = std::exchange(m_reply, nullptr)) {
            QObject::disconnect(reply, nullptr, this, nullptr);
            reply->abort();
            reply->deleteLater();
        }
        m_chatID.clear();
        m_pageToken.reset();
        m_pastRead = false;
        m_refusals = 0;
    }

private:
    QNetworkReply* get(const QString& path, const QueryItems& items)
    {
        QUrl url = m_settings.apiBase;
        QString base = url.path();
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        url.setPath(base + path);
        // Every value percent-encoded whole: no text of the user's can add
        // a query item of its own.
        QString query;
        for (const auto& [name, value] : items) {
            if (!query.isEmpty())
                query += QLatin1Char('&');
            query += QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        url.setQuery(query, QUrl::StrictMode);
        QNetworkRequest request(url);
        request.setTransferTimeout(m_settings.requestTimeoutMs);
        // The API does not redirect: an answer that does is refused like
        // any other that does not decode, and no loop of them is followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network->get(request);
        // The body is read as it arrives, a string too long to keep passed
        // over; a body that says it is too long, or grows beyond the bound,
        // is dropped there and then (the progress signal comes too seldom to
        // bound anything).
        m_body = youtube::BodyReader();
        const auto check = [this, reply] {
            if (reply != m_reply)
                return;
            const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
            m_body.append(reply->readAll());
            if (m_body.isTooLong() ||
                (declared.isValid() && declared.toLongLong() > youtube::BodyReader::maxArrivingBytes))
                reply->abort();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, check);
        QObject::connect(reply, &QNetworkReply::readyRead, this, check);
        return reply;
    }

    // The body of the finished reply, or none when it was too long.
    std::optional<QByteArray> bodyOf(QNetworkReply* reply)
    {
        m_body.append(reply->readAll());
        if (m_body.isTooLong())
            return std::nullopt;
        return m_body.body();
    }

    // Takes the finished reply if it is the one awaited; null otherwise.
    QNetworkReply* take(QNetworkReply* reply)
    {
        if (reply != m_reply)
            return nullptr;
        m_reply = nullptr;
        reply->deleteLater();
        return reply;
    }

    void lookedUp(QNetworkReply* finished)
    {
        QNetworkReply* reply = take(finished);
        if (!reply)
            return;
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (!answered)
            return; // no answer at all: this start stays without chat
        const std::optional<QByteArray> body = bodyOf(reply);
        const std::optional<QString> id = body ? youtube::liveChatID(*body) : std::nullopt;
        if (!id)
            return;
        m_chatID = *id;
        fetchPage();
    }

    void fetchPage()
    {
        QueryItems items{{QStringLiteral("liveChatId"), m_chatID},
                         {QStringLiteral("part"), QStringLiteral("snippet,authorDetails")},
                         {QStringLiteral("key"), m_apiKey}};
        if (m_pageToken)
            items.emplace_back(QStringLiteral("pageToken"), *m_pageToken);
        m_reply = get(QStringLiteral("/youtube/v3/liveChat/messages"), items);
        QNetworkReply* reply = m_reply;
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] { pageArrived(reply); });
    }

    void pageArrived(QNetworkReply* finished)
    {
        QNetworkReply* reply = take(finished);
        if (!reply)
            return;
        const youtube::Pacing& pacing = m_settings.pacing;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            waitThenFetch(pacing.failure);
            return;
        }
        if (const int code = status.toInt(); code >= 400 && code < 500) {
            // The key, the quota or the chat refused: ask less and less often.
            waitThenFetch(pacing.afterRefusals(++m_refusals));
            return;
        }
        const std::optional<QByteArray> body = bodyOf(reply);
        const std::optional<youtube::ChatPage> page = body ? youtube::chatPage(*body) : std::nullopt;
        if (!page) {
            waitThenFetch(pacing.failure);
            return;
        }
        m_refusals = 0;
        if (page->nextPageToken)
            m_pageToken = page->nextPageToken;
        if (m_pastRead) {
            // Of a page longer than any reader keeps, only the newest part
            // is handed on.
            const qsizetype first = std::max<qsizetype>(0, page->items.size() - ChatMessage::newestKept);
            for (const youtube::ChatPage::Item& item : page->items.sliced(first)) {
                if (!m_started)
                    return; // stopped by the handler itself
                if (!onMessage)
                    continue;
                if (item.tooLong)
                    onMessage(ChatMessage::tooLongNotice(StreamDestination::Platform::youtube));
                else if (item.author && item.text)
                    onMessage(ChatMessage::received(StreamDestination::Platform::youtube, *item.author, *item.text));
            }
        }
        m_pastRead = true;
        waitThenFetch(pacing.afterPage(page->pollingIntervalMillis));
    }

    void waitThenFetch(double seconds)
    {
        if (m_started)
            m_timer->start(milliseconds(seconds));
    }

    QString m_apiKey;
    QString m_videoID;
    Settings m_settings;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_timer = nullptr;
    QNetworkReply* m_reply = nullptr;
    youtube::BodyReader m_body; // of m_reply
    bool m_started = false;
    bool m_pastRead = false; // the first page, the chat before the start, has been read
    int m_refusals = 0;      // 4xx answers in a row
    QString m_chatID;
    std::optional<QString> m_pageToken;
};

QUrl YouTubeChatClient::defaultApiBase()
{
    return QUrl(QStringLiteral("https://www.googleapis.com"));
}

bool YouTubeChatClient::isAllowedApiBase(const QUrl& base)
{
    if (!base.isValid() || base.host().isEmpty())
        return false;
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    return base.host() == QLatin1String("localhost") || QHostAddress(base.host()).isLoopback();
}

YouTubeChatClient::YouTubeChatClient(const QString& apiKey, const QString& videoID)
    : YouTubeChatClient(apiKey, videoID, Settings())
{
}

YouTubeChatClient::YouTubeChatClient(const QString& apiKey, const QString& videoID, Settings settings)
    : m_apiKey(apiKey.trimmed())
    , m_videoID(videoID.trimmed())
{
    const bool allowed = isAllowedApiBase(settings.apiBase);
    if (!allowed)
        m_apiKey.clear(); // never sent anywhere: start() does nothing
    m_thread = std::make_unique<ChatClientThread<Poller>>(QStringLiteral("com.olvo.chat.youtube"), m_apiKey, m_videoID,
                                                          std::move(settings));
}

YouTubeChatClient::~YouTubeChatClient()
{
    stop();
}

void YouTubeChatClient::setOnMessage(ChatMessageHandler handler)
{
    m_thread->call([&](Poller& poller) { poller.onMessage = std::move(handler); });
}

void YouTubeChatClient::start()
{
    if (m_apiKey.isEmpty() || m_videoID.isEmpty())
        return;
    m_thread->call([](Poller& poller) { poller.start(); });
}

void YouTubeChatClient::stop()
{
    m_thread->call([](Poller& poller) { poller.stop(); });
}

bool YouTubeChatClient::isStarted()
{
    return m_thread->call([](Poller& poller) { return poller.isStarted(); });
}

} // namespace olvo
