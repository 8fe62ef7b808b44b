/*
 * Ties a GL object name to the context current at its making and deletes it only there. A move
 * hands over name, deleter and context together and leaves name 0 behind, which reset() ignores,
 * so no name is deleted twice.
 */
#include "platform/gpu/GlName.h"

#include "platform/gpu/GlUtil.h"

#include <atomic>
#include <cstdio>
#include <utility>

namespace olvo {

GlName::GlName(unsigned name, Deleter deleter)
    : m_name(name)
    , m_deleter(deleter)
    , m_context(glutil::currentContext())
{
}

GlName::~GlName()
{
    reset();
}

GlName::GlName(GlName&& other) noexcept
    : m_name(std::exchange(other.m_name, 0))
    , m_deleter(std::exchange(other.m_deleter, nullptr))
    , m_context(std::exchange(other.m_context, nullptr))
{
}

GlName& GlName::operator=(GlName&& other) noexcept
{
    // Without this test, a self-move would delete the object it is meant to keep.
    if (this != &other) {
        reset();
        m_name = std::exchange(other.m_name, 0);
        m_deleter = std::exchange(other.m_deleter, nullptr);
        m_context = std::exchange(other.m_context, nullptr);
    }
    return *this;
}

void GlName::reset()
{
    if (m_name == 0)
        return;
    // A name made without a current context has a null one here and is never deleted.
    if (m_context && glutil::currentContext() == m_context) {
        m_deleter(m_name);
    } else {
        static std::atomic_bool reported = false;
        // exchange() lets just one thread print, once per process.
        if (!reported.exchange(true)) {
            std::printf("Olvo: a GL object was released away from its render thread; "
                        "it is freed with its context\n");
            std::fflush(stdout);
        }
    }
    m_name = 0;
    m_deleter = nullptr;
    m_context = nullptr;
}

} // namespace olvo
