// The Twitch chat client's IRC line reader on arbitrary text: the lines of a
// message, and of each line the command and the channel message of the
// channel "chan". Whatever comes out must be a message of that channel
// whose login and text are pieces of the line.
#include "streaming/chat/IrcLine.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QString& line)
{
    std::fprintf(stderr, "irc line: %s\n%s\n", what, line.left(200).toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace olvo;
    const QString frame = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString channel = QStringLiteral("chan");
    for (const QString& line : irc::frameLines(frame)) {
        if (line.isEmpty() || line.contains(QLatin1String("\r\n")))
            fail("a line is empty or holds a CR LF", line);
        const std::optional<irc::Line> parts = irc::split(line);
        const bool ping = irc::isPing(line);
        if (ping && (!parts || parts->command != QLatin1String("PING")))
            fail("a PING that is not one", line);
        const std::optional<irc::ChannelMessage> message = irc::channelMessage(line, channel);
        if (!message)
            continue;
        if (ping || !parts || parts->command != QLatin1String("PRIVMSG"))
            fail("a channel message of another command", line);
        if (!parts->params.startsWith(u'#') ||
            parts->params.sliced(1).first(channel.size()).compare(channel, Qt::CaseInsensitive) != 0 ||
            parts->params.at(channel.size() + 1) != u' ')
            fail("a channel message of another channel", line);
        if (message->login.isEmpty() || message->login.contains(u' ') || message->login.contains(u'!'))
            fail("a login that is empty or holds a blank or a \"!\"", line);
        if (message->text.isEmpty() || !line.endsWith(message->text))
            fail("a text that is empty or not the end of the line", line);
    }
    return 0;
}
