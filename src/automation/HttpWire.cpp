/*
 * Turns the raw bytes of a request into its parts and a response back into bytes. Parsing keeps no
 * state: each call starts from the first byte, finds the end of the head, checks the header lines
 * and the length, and takes the body and target once enough bytes are there. Once the head is
 * read, the size reported with an incomplete request tells the caller how many bytes to wait for.
 * The UTF-8 and length helpers refuse by returning nothing, which the parser turns into a
 * malformed outcome.
 */
#include "automation/HttpWire.h"

#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <limits>
#include <optional>

namespace olvo {

namespace {

// Space, tab and the other Unicode space separators; line breaks are not
// horizontal white space.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of a rest kept for a next
    // call, and the other flag keeps a leading byte order mark in the text. The error state is
    // meaningful only once the conversion to QString has run.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// An optional sign and one or more ASCII digits, nothing else, that fits a
// signed 64-bit integer; none otherwise.
std::optional<qint64> contentLength(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range includes the minimum.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, as signed overflow is undefined. Division truncates toward
        // zero: at value -922337203685477580 a digit 8 gives the same bound and passes, landing on
        // the minimum, while a digit 9 gives -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so negating it would overflow.
        if (value == lowest)
            return std::nullopt;
        return -value;
    }
    return value;
}

void readTarget(const QString& target, HttpRequest& request)
{
    const QUrl url(target, QUrl::StrictMode);
    // A target that does not parse is no refusal: it becomes the path unchanged and the query
    // stays empty.
    if (!url.isValid()) {
        request.path = target;
        return;
    }
    request.path = url.path(QUrl::FullyDecoded);
    if (!url.hasQuery())
        return;
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        request.query[name] = value;
}

} // namespace

HttpWire::Parsed HttpWire::parse(const QByteArray& buffer)
{
    Parsed result;
    const qsizetype headEnd = buffer.indexOf(HttpWire::headTerminator);
    if (headEnd < 0)
        return result;

    // Assumed from here on, so a return that sets nothing else refuses with the default 400.
    result.outcome = Parsed::Outcome::malformed;
    const std::optional<QString> head = decodeUtf8(buffer.first(headEnd));
    if (!head)
        return result;

    const QStringList lines = head->split(QStringLiteral("\r\n"));
    const QStringList words = lines.first().split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return result;

    // Every Content-Length line must give the same value: two different
    // lengths leave the end of the request in doubt.
    std::optional<QString> lengthText;
    HttpRequest& request = result.request;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        QString name = trimmedHorizontally(QStringView(line).first(colon)).toLower();
        QString value = trimmedHorizontally(QStringView(line).sliced(colon + 1));
        if (name == u"content-length") {
            // Compared as text, not as numbers, so 5 and 05 count as different lengths.
            if (lengthText && *lengthText != value)
                return result;
            lengthText = value;
        }
        request.headers[std::move(name)] = std::move(value);
    }

    // A body in another framing than a plain length is not read.
    if (request.headers.contains(QStringLiteral("transfer-encoding"))) {
        result.status = 411;
        result.request = {};
        return result;
    }

    const std::optional<qint64> length = lengthText ? contentLength(*lengthText) : std::optional<qint64>(0);
    // The upper limit also keeps the sum below from overflowing.
    if (!length || *length < 0 || *length > maxRequestBytes) {
        result.request = {};
        return result;
    }

    const qsizetype bodyStart = headEnd + HttpWire::headTerminator.size();
    // Set for an incomplete request too: with headEnd 40 and a length of 10 the body starts at 44
    // and the request takes 54 bytes.
    result.requestBytes = bodyStart + qsizetype(*length);
    if (buffer.size() < result.requestBytes) {
        result.outcome = Parsed::Outcome::incomplete;
        result.request = {};
        return result;
    }
    // Bytes after the stated length are left out of the body.
    request.body = buffer.sliced(bodyStart, *length);
    readTarget(words[1], request);
    request.method = words[0].toUpper();
    result.outcome = Parsed::Outcome::complete;
    return result;
}

QString HttpWire::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return QStringLiteral("OK");
    case 202:
        return QStringLiteral("Accepted");
    case 204:
        return QStringLiteral("No Content");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 408:
        return QStringLiteral("Request Timeout");
    case 411:
        return QStringLiteral("Length Required");
    case 503:
        return QStringLiteral("Service Unavailable");
    default:
        return QStringLiteral("Error");
    }
}

QByteArray HttpWire::serialize(const HttpResponse& response)
{
    QString head = QStringLiteral("HTTP/1.1 ") + QString::number(response.status) + u' ' +
                   reasonPhrase(response.status) + QStringLiteral("\r\n");
    std::map<QString, QString> headers = response.headers;
    headers[QStringLiteral("Content-Length")] = QString::number(response.body.size());
    headers[QStringLiteral("Connection")] = QStringLiteral("close");
    for (const auto& [name, value] : headers)
        head += name + QStringLiteral(": ") + value + QStringLiteral("\r\n");
    head += QStringLiteral("\r\n");
    // The body skips the text conversion, so its bytes match the Content-Length counted above.
    return head.toUtf8() + response.body;
}

} // namespace olvo
