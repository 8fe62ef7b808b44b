#pragma once

#include <QString>

#include <functional>
#include <thread>

namespace olvo {

// A thread that carries a label: the system sees it cut to 15 characters
// (its limit), Qt's QThread object of the thread the whole label. The
// destructor joins it, so the owner makes sure the work ends first.
class NamedThread {
public:
    NamedThread() = default;
    NamedThread(const QString& label, std::function<void()> work);
    ~NamedThread();

    NamedThread(NamedThread&& other) noexcept = default;
    NamedThread& operator=(NamedThread&& other) noexcept;
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;

    // Waits for the work to end; does nothing when there is no thread.
    void join();
    bool isRunning() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
};

} // namespace olvo
