#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace olvo::youtube {

// Reads the body of an answer of the Data API as it arrives, keeping it
// small: a JSON string longer than maxStringBytes (a chat message of more
// than a mebibyte) is not kept but stands in the body as the string
// cutString, so that the rest of the page, its token above all, still reads.
// The body counts as too long once what is kept passes maxBodyBytes or what
// arrived passes maxArrivingBytes.
class BodyReader {
public:
    static constexpr qsizetype maxStringBytes = 1 << 20;
    static constexpr qint64 maxArrivingBytes = qint64(64) << 20;
    // What a string too long to keep reads as once decoded (a lone U+0000).
    static const QString cutString;

    void append(QByteArrayView bytes);
    bool isTooLong() const;
    // The body as kept, with each string too long to keep standing as
    // cutString.
    const QByteArray& body() const { return m_body; }

private:
    QByteArray m_body;
    qint64 m_arrived = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_cutting = false;      // passing over the rest of a string too long
    qsizetype m_stringStart = 0; // in m_body, just after the opening quote
};

} // namespace olvo::youtube
