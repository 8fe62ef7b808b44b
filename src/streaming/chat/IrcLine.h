#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace olvo::irc {

// The IRC lines of one WebSocket text message: split at each CR LF, empty
// pieces dropped (a bare LF does not split).
QStringList frameLines(const QString& frame);

// The parts of a line ("[@tags ]:prefix COMMAND params"): the tags, when a
// server sends them unasked, end at the first blank; the prefix is optional.
struct Line {
    QStringView prefix;  // without its ":"; empty when there is none
    QStringView command;
    QStringView params;  // everything after the command's blank
};
std::optional<Line> split(QStringView line);

// Whether the line is a PING of the server's.
bool isPing(QStringView line);

// A user's message to a channel.
struct ChannelMessage {
    QString login;
    QString text;
};
// The message of a line "[@tags ]:login!user@host PRIVMSG #channel :text"
// whose channel is `channel` (given without "#"; letters compared without
// case); none for any other command, channel or malformed line, or when the
// login or the text is empty. The text after the " :" that follows the
// channel is kept whole, colons included.
std::optional<ChannelMessage> channelMessage(QStringView line, QStringView channel);

} // namespace olvo::irc
