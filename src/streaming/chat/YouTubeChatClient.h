#pragma once

#include "streaming/chat/ChatClientThread.h"
#include "streaming/chat/ChatMessage.h"
#include "streaming/chat/YouTubeChatPage.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace olvo {

// Reads the live chat of one YouTube broadcast by polling the YouTube Data
// API v3 with the user's API key: it looks up the video's live chat once,
// then asks for pages of chat messages at the interval the service asks for
// (see youtube::Pacing) and hands every new message to the handler; a message
// too long to read (more than a mebibyte) is left out, and a notice
// (ChatMessage::tooLongNotice) handed on in its place. It never posts to the
// chat and reports nothing else: a video without a live chat, an unknown
// video or a key that does not work leaves the chat empty.
//
// The page the first request returns is the chat's recent past: it is read
// for its page token only, so only messages written after the start arrive.
// A page without a next page token keeps the token the client had, so the
// chat is never replayed. The API key is a secret: it goes into the requests'
// query and nowhere else (nothing is logged).
//
// Requests run on the client's own thread ("com.olvo.chat.youtube"), where
// the handler is called. start() and stop() may be called from any one
// owning thread; once stop() (or the destructor) returns, the handler is not
// called again.
class YouTubeChatClient {
public:
    struct Settings {
        // Where the Data API answers: https, or http on a loopback address
        // only (the key must not travel in the clear).
        QUrl apiBase = defaultApiBase();
        youtube::Pacing pacing;
        // How long one request may go without any data before it counts as
        // failed, in milliseconds.
        int requestTimeoutMs = 30000;
    };

    static QUrl defaultApiBase();

    // Keeps both trimmed of white space and line breaks.
    YouTubeChatClient(const QString& apiKey, const QString& videoID);
    YouTubeChatClient(const QString& apiKey, const QString& videoID, Settings settings);
    ~YouTubeChatClient();

    YouTubeChatClient(const YouTubeChatClient&) = delete;
    YouTubeChatClient& operator=(const YouTubeChatClient&) = delete;

    const QString& videoID() const { return m_videoID; }

    // Set once, before start().
    void setOnMessage(ChatMessageHandler handler);

    // Starts polling, unless it was started already (and not stopped since),
    // the key or the video id is empty, or the API address is not allowed.
    void start();
    // Ends polling (a request in flight is cancelled) and forgets the page
    // token; a later start() looks the chat up again.
    void stop();
    // Whether polling was started and not stopped; it stays started after
    // the look-up found no live chat.
    bool isStarted();

    // Whether the key may be sent to `base`.
    static bool isAllowedApiBase(const QUrl& base);

    class Poller;

private:
    QString m_apiKey;
    QString m_videoID;
    std::unique_ptr<ChatClientThread<Poller>> m_thread;
};

} // namespace olvo
