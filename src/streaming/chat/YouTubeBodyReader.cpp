#include "streaming/chat/YouTubeBodyReader.h"

#include "streaming/chat/YouTubeChatPage.h"

namespace olvo::youtube {

const QString BodyReader::cutString = QString(QChar(u'\0'));

void BodyReader::append(QByteArrayView bytes)
{
    m_arrived += bytes.size();
    if (isTooLong())
        return;
    qsizetype kept = 0; // bytes of `bytes` from which the next run is kept
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (!m_inString) {
            if (c == '"') {
                m_inString = true;
                m_stringStart = m_body.size() + (i - kept) + 1;
            }
            continue;
        }
        if (m_escaped) {
            m_escaped = false;
        } else if (c == '\\') {
            m_escaped = true;
        } else if (c == '"') {
            m_inString = false;
            if (m_cutting) {
                // The closing quote is kept after the stand-in.
                m_cutting = false;
                kept = i;
            }
            continue;
        }
        if (m_cutting) {
            kept = i + 1;
            continue;
        }
        if (m_body.size() + (i + 1 - kept) - m_stringStart > maxStringBytes) {
            // The string is too long: what was kept of it goes, the stand-in
            // takes its place, and the rest is passed over.
            m_body.append(bytes.data() + kept, i - kept);
            m_body.truncate(m_stringStart);
            m_body.append("\\u0000");
            m_cutting = true;
            kept = i + 1;
        }
    }
    m_body.append(bytes.data() + kept, bytes.size() - kept);
}

bool BodyReader::isTooLong() const
{
    return m_body.size() > maxBodyBytes || m_arrived > maxArrivingBytes;
}

} // namespace olvo::youtube
