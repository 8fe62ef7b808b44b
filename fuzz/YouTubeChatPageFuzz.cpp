// The YouTube chat client's readers of the Data API's answers on arbitrary
// bytes: the live chat id of a videos answer and a page of chat messages.
// Answers nested too deep fail, and no id or page token passes its bound.
#include "streaming/chat/YouTubeChatPage.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "youtube page: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace youtube = olvo::youtube;
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool shallow = youtube::nestsAtMost(body, youtube::maxNesting);

    const std::optional<QString> id = youtube::liveChatID(body);
    if (id && (!shallow || id->size() > youtube::maxTokenLength))
        fail("a chat id from an answer nested too deep, or beyond the bound");

    const std::optional<youtube::ChatPage> page = youtube::chatPage(body);
    if (!page)
        return 0;
    if (!shallow)
        fail("a page from an answer nested too deep");
    if (page->nextPageToken && page->nextPageToken->size() > youtube::maxTokenLength)
        fail("a page token beyond the bound");
    const youtube::Pacing pacing;
    const double wait = pacing.afterPage(page->pollingIntervalMillis);
    if (!(wait >= pacing.minimum && wait <= pacing.maximum))
        fail("a wait outside the pacing's bounds");
    return 0;
}
