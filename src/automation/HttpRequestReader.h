#pragma once

#include "automation/HttpWire.h"

#include <QByteArray>
#include <QByteArrayView>

namespace olvo {

// The one request of a connection, read as its bytes arrive. The outcome
// after every append is what HttpWire::parse says of all the bytes so far,
// but the work stays linear in their number however they are cut: the head
// terminator is looked for in the new bytes only, and once the head is read
// nothing is parsed again until the body's last byte is there.
class HttpRequestReader {
public:
    HttpWire::Parsed append(QByteArrayView bytes);

    // Whether the head has arrived whole.
    bool hasHead() const { return m_requestBytes > 0; }
    qsizetype bufferedBytes() const { return m_buffer.size(); }
    // Drops the bytes and their memory.
    void clear();

private:
    QByteArray m_buffer;
    qsizetype m_searchFrom = 0;   // where the head terminator may begin
    qsizetype m_requestBytes = 0; // head and body, once the head is read
};

} // namespace olvo
