#include "platform/media/FfmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace olvo::media_detail {

namespace {

constexpr auto kRepeatQuiet = std::chrono::seconds(2);

struct Printed {
    std::mutex lock;
    std::string lastLine;
    std::chrono::steady_clock::time_point lastShown;
};

Printed& printed()
{
    static Printed state;
    return state;
}

// A message may come in pieces; the pieces of one thread's line wait here
// for its end.
struct PendingLine {
    std::string component;
    std::string text;
};
thread_local PendingLine pending;

std::string componentOf(void* context)
{
    if (!context)
        return {};
    const AVClass* avClass = *static_cast<const AVClass* const*>(context);
    if (!avClass)
        return {};
    const char* name = avClass->item_name ? avClass->item_name(context) : avClass->class_name;
    return name ? std::string(name) : std::string();
}

void printLine(const std::string& component, const std::string& message)
{
    std::string line = "Olvo: FFmpeg";
    if (!component.empty())
        line += " (" + component + ")";
    line += ": " + message;

    Printed& state = printed();
    const std::lock_guard lock(state.lock);
    const auto now = std::chrono::steady_clock::now();
    const bool repeated = line == state.lastLine && now - state.lastShown < kRepeatQuiet;
    // A stream of repeats stays quiet for as long as it goes on.
    state.lastShown = now;
    if (repeated)
        return;
    state.lastLine = line;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void receive(void* context, int level, const char* format, va_list arguments)
{
    if ((level & 0xff) > AV_LOG_WARNING)
        return;
    char buffer[1024];
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    if (pending.text.empty())
        pending.component = componentOf(context);
    pending.text += buffer;
    if (std::size_t(length) >= sizeof buffer)
        pending.text += '\n'; // cut short: what there is ends the line
    if (pending.text.empty() || pending.text.back() != '\n')
        return; // the rest of the line follows
    // One diagnostic line per line of the message; blank ones are dropped.
    std::size_t start = 0;
    while (start < pending.text.size()) {
        std::size_t end = pending.text.find('\n', start);
        if (end == std::string::npos)
            end = pending.text.size();
        std::string part = pending.text.substr(start, end - start);
        while (!part.empty() && (part.back() == '\r' || part.back() == ' ' || part.back() == '\t'))
            part.pop_back();
        if (!part.empty())
            printLine(pending.component, part);
        start = end + 1;
    }
    pending = {};
}

} // namespace

void routeFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(&receive);
    });
}

} // namespace olvo::media_detail
