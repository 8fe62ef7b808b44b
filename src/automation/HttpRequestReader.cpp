/*
 * Gathers a connection's bytes and keeps them from the parser until a blank line, and after that
 * the whole body, has arrived.
 */
#include "automation/HttpRequestReader.h"

#include <algorithm>

namespace olvo {

HttpWire::Parsed HttpRequestReader::append(QByteArrayView bytes)
{
    m_buffer.append(bytes);
    if (m_requestBytes > 0 && m_buffer.size() < m_requestBytes)
        return HttpWire::Parsed{.outcome = HttpWire::Parsed::Outcome::incomplete,
                                .request = {},
                                .status = 400,
                                .requestBytes = m_requestBytes};
    if (m_requestBytes == 0) {
        if (m_buffer.indexOf(HttpWire::headTerminator, m_searchFrom) < 0) {
            // The terminator may be split between two appends, so the last three bytes are
            // searched again: with 10 bytes buffered the next search starts at 7.
            m_searchFrom = std::max<qsizetype>(0, m_buffer.size() - (HttpWire::headTerminator.size() - 1));
            return {};
        }
    }
    HttpWire::Parsed parsed = HttpWire::parse(m_buffer);
    m_requestBytes = parsed.requestBytes;
    return parsed;
}

void HttpRequestReader::clear()
{
    m_buffer = QByteArray();
    m_searchFrom = 0;
    m_requestBytes = 0;
}

} // namespace olvo
