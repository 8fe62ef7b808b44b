/*
 * Splits an ingest URL into the parts an RTMP connection needs and takes its secret parts out of
 * texts. parse() collects spellings of the URL and the key in `secrets`, and redact() works from
 * that list alone. The text and each secret go through the same folding, so they meet whatever
 * their encoding or case; a match in the folded text is then mapped back, through the recorded
 * origins, to the characters to hide in the original.
 */
#include "platform/rtmp/RtmpUrl.h"

#include <QByteArray>

#include <algorithm>
#include <vector>

namespace olvo {

std::optional<RtmpUrl> RtmpUrl::parse(const QUrl& url)
{
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("rtmp") && scheme != QLatin1String("rtmps"))
        return std::nullopt;
    RtmpUrl result;
    result.secure = scheme == QLatin1String("rtmps");
    result.host = url.host();
    if (result.host.isEmpty())
        return std::nullopt;
    // Without a port in the URL, rtmps takes 443 and rtmp 1935; an explicit port 0 is refused.
    const int port = url.port(result.secure ? 443 : 1935);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    result.port = quint16(port);

    // The path as written, so that a key with characters URLs escape travels
    // as the user typed it.
    const QString path = url.path(QUrl::FullyDecoded);
    const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
    // -1 is no slash at all, 0 a path such as "/key" with no application. In "/app/inst/key" the
    // last slash is at 9, which gives "app/inst" and "key".
    if (lastSlash <= 0)
        return std::nullopt;
    QString app = path.left(lastSlash);
    while (app.startsWith(QLatin1Char('/')))
        app.remove(0, 1);
    QString key = path.mid(lastSlash + 1);
    if (app.isEmpty() || key.isEmpty())
        return std::nullopt;
    result.app = app;
    result.streamName = key;
    if (url.hasQuery())
        result.streamName += QLatin1Char('?') + url.query(QUrl::FullyDecoded);

    QUrl server;
    server.setScheme(scheme);
    server.setHost(result.host);
    if (url.port() > 0)
        server.setPort(url.port());
    server.setPath(QLatin1Char('/') + app);
    result.tcUrl = server.toString(QUrl::FullyEncoded);

    QStringList secrets{url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString(), path,
        result.streamName, key, url.path(QUrl::FullyEncoded).mid(url.path(QUrl::FullyEncoded).lastIndexOf('/') + 1)};
    secrets.removeAll(QString());
    secrets.removeDuplicates();
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    result.secrets = secrets;
    return result;
}

namespace {

// Characters a secret is compared without: a copy broken by them is the
// secret all the same. A "+" is a blank in a form-encoded query.
bool isIgnorable(QChar c)
{
    const QChar::Category category = c.category();
    return c.isSpace() || c == QLatin1Char('+') || category == QChar::Other_Control || category == QChar::Other_Format;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The byte of "%XX" at `at` of `text`, or -1.
int percentByte(const QString& text, qsizetype at)
{
    // Two more characters must follow the "%": "%4" at the end of a text gives -1, "%41" gives 4 *
    // 16 + 1 = 65.
    if (at + 2 >= text.size() || text[at] != QLatin1Char('%'))
        return -1;
    const int high = hexValue(text[at + 1]);
    const int low = hexValue(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// A text as secrets are compared: percent-encodings decoded, invisible
// characters left out, case folded; each of its characters remembers the
// span of the original it came from.
struct Folded {
    struct Origin {
        qsizetype piece;
        qsizetype begin;
        qsizetype end;
    };
    QString text;
    std::vector<Origin> origins;

    void add(const QStringList& pieces)
    {
        for (qsizetype piece = 0; piece < pieces.size(); ++piece) {
            const QString& from = pieces[piece];
            for (qsizetype at = 0; at < from.size();) {
                // An encoding is consumed whole even when it adds nothing, as "%20" does. Length 0
                // means the character here is taken literally, a stray "%" included.
                const qsizetype length = addDecoded(from, piece, at);
                if (length > 0) {
                    at += length;
                    continue;
                }
                if (!isIgnorable(from[at]))
                    append(from[at], {piece, at, at + 1});
                ++at;
            }
        }
    }

private:
    void append(QChar c, Origin origin)
    {
        // Folding one QChar gives one QChar, so `text` and `origins` keep the same length and an
        // index into one holds for the other.
        text.append(c.toCaseFolded());
        origins.push_back(origin);
    }

    // One character percent-encoded as UTF-8 at `at`: the length of its
    // encoding, or 0 when none stands there.
    qsizetype addDecoded(const QString& from, qsizetype piece, qsizetype at)
    {
        const int lead = percentByte(from, at);
        if (lead < 0)
            return 0;
        // The lead byte gives the number of bytes; 0x80 to 0xbf can only continue a sequence.
        // "%C3%A9" has lead 0xc3: 2 bytes, 6 characters of the original, one letter.
        const int count = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (count == 0)
            return 0;
        QByteArray bytes(1, char(lead));
        for (int i = 1; i < count; ++i) {
            const int next = percentByte(from, at + 3 * i);
            if (next < 0x80 || next >= 0xc0)
                return 0;
            bytes.append(char(next));
        }
        const QString decoded = QString::fromUtf8(bytes);
        // Bytes of the right shape that are still no valid UTF-8, such as the overlong "%C0%AF",
        // stay as written.
        if (decoded.isEmpty() || decoded.contains(QChar::ReplacementCharacter))
            return 0;
        const qsizetype length = 3 * count;
        // A character outside the basic plane is two QChars; both get the whole span, so a match
        // on either covers the full encoding.
        for (const QChar c : decoded) {
            if (!isIgnorable(c))
                append(c, {piece, at, at + length});
        }
        return length;
    }
};

} // namespace

QString RtmpUrl::redact(const QString& text) const
{
    return redact(QStringList{text}).front();
}

QStringList RtmpUrl::redact(const QStringList& pieces) const
{
    Folded folded;
    folded.add(pieces);
    // Per piece, the characters that belong to a secret.
    std::vector<std::vector<bool>> covered;
    for (const QString& piece : pieces)
        covered.emplace_back(std::size_t(piece.size()), false);
    for (const QString& secret : secrets) {
        Folded needle;
        needle.add({secret});
        // A secret of ignorable characters alone folds to nothing; an empty needle would match
        // everywhere and has no last character to look up below.
        if (needle.text.isEmpty())
            continue;
        // Stepping by one finds overlapping copies too: "aa" in "aaa" matches at 0 and 1.
        for (qsizetype at = folded.text.indexOf(needle.text); at >= 0;
             at = folded.text.indexOf(needle.text, at + 1)) {
            // From the first character of the copy to its last in each piece,
            // what broke it included.
            const Folded::Origin& first = folded.origins[std::size_t(at)];
            const Folded::Origin& last = folded.origins[std::size_t(at + needle.text.size() - 1)];
            // With the secret "key" and the pieces "xke" and "y!", characters 1 and 2 of the first
            // and character 0 of the second are marked, giving "x…" and "…!". A piece in between
            // is marked whole.
            for (qsizetype piece = first.piece; piece <= last.piece; ++piece) {
                const qsizetype begin = piece == first.piece ? first.begin : 0;
                const qsizetype end = piece == last.piece ? last.end : pieces[piece].size();
                std::fill(covered[std::size_t(piece)].begin() + begin, covered[std::size_t(piece)].begin() + end, true);
            }
        }
    }
    QStringList result;
    for (qsizetype piece = 0; piece < pieces.size(); ++piece) {
        const QString& from = pieces[piece];
        const std::vector<bool>& marks = covered[std::size_t(piece)];
        QString out;
        out.reserve(from.size());
        for (qsizetype at = 0; at < from.size(); ++at) {
            // A run of marked characters becomes one ellipsis whatever its length; copies that
            // touch or overlap share it.
            if (!marks[std::size_t(at)])
                out.append(from[at]);
            else if (at == 0 || !marks[std::size_t(at - 1)])
                out.append(QChar(0x2026));
        }
        result.append(out);
    }
    return result;
}

} // namespace olvo
