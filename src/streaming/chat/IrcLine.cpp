/*
 * Cuts the text of a WebSocket message into IRC lines and picks out pings and channel messages.
 * split() takes a line apart from left to right, and both isPing() and channelMessage() build on
 * it. Its parts are views into the caller's text, which must outlive them; channelMessage() copies
 * what it returns.
 */
#include "streaming/chat/IrcLine.h"

namespace olvo::irc {

QStringList frameLines(const QString& frame)
{
    return frame.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

std::optional<Line> split(QStringView line)
{
    QStringView rest = line;
    if (rest.startsWith(u'@')) {
        const qsizetype blank = rest.indexOf(u' ');
        if (blank < 0)
            return std::nullopt;
        rest = rest.sliced(blank + 1);
    }
    Line parts;
    if (rest.startsWith(u':')) {
        const qsizetype blank = rest.indexOf(u' ');
        if (blank < 0)
            return std::nullopt;
        // The length leaves out the colon: in ":ann!a@b PRIVMSG" the blank is at 8, so 7
        // characters from index 1 give "ann!a@b".
        parts.prefix = rest.sliced(1, blank - 1);
        rest = rest.sliced(blank + 1);
    }
    const qsizetype blank = rest.indexOf(u' ');
    parts.command = blank < 0 ? rest : rest.first(blank);
    parts.params = blank < 0 ? QStringView() : rest.sliced(blank + 1);
    // Also catches a second blank in a row, which leaves nothing before the next blank.
    if (parts.command.isEmpty())
        return std::nullopt;
    return parts;
}

bool isPing(QStringView line)
{
    const std::optional<Line> parts = split(line);
    return parts && parts->command == QLatin1String("PING");
}

std::optional<ChannelMessage> channelMessage(QStringView line, QStringView channel)
{
    const std::optional<Line> parts = split(line);
    if (!parts || parts->command != QLatin1String("PRIVMSG") || channel.isEmpty())
        return std::nullopt;
    // The login is the prefix up to its "!"; a prefix without one is a
    // server's, not a user's.
    const qsizetype bang = parts->prefix.indexOf(u'!');
    // -1 means no "!" at all, 0 an empty login.
    if (bang <= 0)
        return std::nullopt;
    const QStringView params = parts->params;
    const qsizetype blank = params.indexOf(u' ');
    if (blank < 0)
        return std::nullopt;
    const QStringView target = params.first(blank);
    if (!target.startsWith(u'#') || target.sliced(1).compare(channel, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QStringView trailing = params.sliced(blank + 1);
    // A size under 2 is the colon alone, a message without text.
    if (!trailing.startsWith(u':') || trailing.size() < 2)
        return std::nullopt;
    return ChannelMessage{parts->prefix.first(bang).toString(), trailing.sliced(1).toString()};
}

} // namespace olvo::irc
