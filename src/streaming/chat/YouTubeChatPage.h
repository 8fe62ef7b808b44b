#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace olvo {

// The answers of the YouTube Data API that the chat client reads, decoded
// strictly: a required key that is missing, or any listed value of the wrong
// JSON type, fails the whole answer; keys not listed are ignored; a listed
// optional key that is null counts as missing. An answer nested deeper than
// maxNesting fails before it is decoded, and so does an id or a page token
// longer than maxTokenLength: the service's are a few dozen characters.
namespace youtube {

// The most an answer's body may hold, in bytes, once each string too long to
// keep stands as BodyReader::cutString (the client stops reading a longer
// one).
constexpr qint64 maxBodyBytes = 4 << 20;
// How deep arrays and objects may nest in an answer.
constexpr int maxNesting = 32;
// The longest live chat id or page token taken.
constexpr qsizetype maxTokenLength = 512;

// Whether arrays and objects of the JSON text nest at most `limit` deep
// (strings are passed over; the text is not checked otherwise).
bool nestsAtMost(const QByteArray& body, int limit);

// The live chat id of the first item of a videos answer
// ({"items":[{"liveStreamingDetails":{"activeLiveChatId":"…"}}]}); none
// when the answer does not decode or has no such id. An empty id is an id.
std::optional<QString> liveChatID(const QByteArray& body);

// One page of a live chat messages answer.
struct ChatPage {
    struct Item {
        std::optional<QString> author; // authorDetails.displayName
        std::optional<QString> text;   // snippet.displayMessage
        // The text or the name was too long to be read (it stood as
        // BodyReader::cutString): the message is to be left out.
        bool tooLong = false;
    };
    QList<Item> items;
    std::optional<QString> nextPageToken;
    std::optional<qint64> pollingIntervalMillis;
};
std::optional<ChatPage> chatPage(const QByteArray& body);

// How long the chat client waits before its next page, in seconds.
struct Pacing {
    double minimum = 2;        // pages are never closer than this
    double maximum = 60;       // the longest interval a page may ask for
    double unstated = 8;       // a page that asks for no interval
    double failure = 10;       // no answer, or one that does not decode
    double refusalLimit = 600; // the longest wait after refusals in a row

    // After a decoded page: the interval it asks for, within the minimum
    // and the maximum; the unstated wait (within the same bounds) when it
    // asks for none.
    double afterPage(std::optional<qint64> pollingIntervalMillis) const;
    // After the `count`-th refusal (an HTTP 4xx answer) in a row: the
    // failure wait doubled for each refusal before it, up to the limit, so a
    // key that no longer works is asked about less and less often.
    double afterRefusals(int count) const;
};

} // namespace youtube
} // namespace olvo
