#pragma once

#include <functional>
#include <memory>

class QObject;
class QThreadPool;

namespace olvo {

// Where the chat pictures are drawn: off the owner's thread, one draw at a
// time, newest wins. While a draw runs at most one more waits; a newer
// request replaces the waiting one, which is never drawn. What a finished
// draw hands back runs on the receiver's thread through its event loop, in
// the order the draws ran, and only while the queue and the receiver exist.
// Dropping the queue does not wait for a running draw: that draw ends on
// its own (a draw holds no pointer into its owner) and its result is
// dropped. The draws run on a pool (the shared executor by default), which
// the application waits for when it ends.
class ChatDrawQueue {
public:
    // A draw: runs on a pool thread and returns what to run on the
    // receiver's thread with its result (nothing to run when empty).
    using Draw = std::function<std::function<void()>()>;

    explicit ChatDrawQueue(QObject* receiver, QThreadPool* pool = nullptr);
    ~ChatDrawQueue();

    ChatDrawQueue(const ChatDrawQueue&) = delete;
    ChatDrawQueue& operator=(const ChatDrawQueue&) = delete;

    // Asks for a draw: started at once when none runs, else it waits in
    // place of the one waiting before. Owner's thread.
    void submit(Draw draw);

private:
    struct Shared;
    static void drain(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
};

} // namespace olvo
