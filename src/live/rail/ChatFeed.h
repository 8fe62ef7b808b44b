#pragma once

#include "streaming/chat/ChatMessage.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace olvo {

// The style sheet of a rail label's text colour (opacity kept).
QString railTextStyle(const QColor& colour);

// The chat of the running stream, oldest at the top: one row per message,
// the author in blue at its natural width, the text wrapping beside it.
// Whenever another message becomes the last one, the list scrolls to it.
// Without messages it says where chat will come from, or that it is
// waiting for some while live.
class ChatFeed : public QWidget {
    Q_OBJECT

public:
    explicit ChatFeed(QWidget* parent = nullptr);

    // The live controller's list, oldest first. Rows of messages still
    // there are kept; only new ones are made.
    void setChatMessages(const QList<ChatMessage>& messages);
    // Whether the stream is live (the empty text says so).
    void setLive(bool live);

    static QString emptyText(bool live);

    QLabel* emptyLabel() const { return m_empty; }
    QScrollArea* list() const { return m_list; }
    // The rows in order; each holds the author label, then the text label.
    QList<QWidget*> rows() const;

private:
    QWidget* makeRow(const ChatMessage& message);
    void followNewest();

    QLabel* m_empty = nullptr;
    QScrollArea* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QHash<QUuid, QWidget*> m_rowOf;
    std::optional<QUuid> m_lastID;
    bool m_following = false;
};

} // namespace olvo
