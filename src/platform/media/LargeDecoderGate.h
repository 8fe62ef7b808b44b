#pragma once

// The turns of the decoders of large pictures (internal to platform/media).
// A decoder of pictures larger than 4K UHD holds hundreds of megabytes of
// reference pictures (an 8K 10-bit stream's about 600 MB), and a player, a
// frame grab, an export and the thumbnails may each want one of the same
// clip at once: in the whole process only the readers of one consumer at a
// time (the holder) have theirs open. A reader of another consumer waits
// until none of the holder's readers is inside a read, closes their decoders
// (each opens again at its next read) and its consumer becomes the holder.
// The holder's readers pass at once, as many as it has, unless another
// consumer waits: then they wait their turn, so that a player reading on and
// on does not starve a frame grab. Consumers take their turns in the order
// they came, except background ones (the thumbnails): those come after
// every other that waits, do not make the holder's readers wait, and take
// the decoders of another only once it has read nothing for a while, so that
// a preview opened while its film strip is made shows its picture at once.
//
// A reader passes the gate before it takes its own lock, and the gate closes
// a reader's decoder only while that reader is outside a read: whoever holds
// a reader's lock then never waits for the gate. Decoders are closed with
// the gate's lock held, so that no other large decoder opens before their
// memory is given back.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace olvo::media_detail {

class LargeDecoderGate {
public:
    // The one of the process.
    static LargeDecoderGate& instance();

    // Waits for the turn of `consumer`; then `member` (a reader) counts as
    // reading, and `close` closes its decoder when another consumer takes
    // over. Never call it while holding a lock that a reader's read or a
    // `close` takes.
    void enter(const void* consumer, const void* member, const std::function<void()>& close,
               bool background = false);
    // The member's read has ended; `open`: its decoder stays open.
    void leave(const void* member, bool open);
    // The member closes its decoder, or goes: `close` runs with the gate's
    // lock held, and the member no longer counts among the holder's.
    void withdraw(const void* member, const std::function<void()>& close);

    // Another consumer than this one, not a background one, waits for its
    // turn.
    bool othersWait(const void* consumer) const;
    // The members whose large decoders are open (or opening) now.
    int openMembers() const;

private:
    // Another consumer waits before this one (or at all, for one that does
    // not wait).
    bool othersAhead(const void* consumer, bool background) const;
    void closeHolders();
    void releaseWhenIdle();

    mutable std::mutex m_mutex;
    std::condition_variable m_turn;
    const void* m_holder = nullptr;
    int m_reading = 0; // the holder's members inside a read
    std::map<const void*, std::function<void()>> m_open; // the holder's members, with what closes each
    bool m_holderInBackground = false;
    std::chrono::steady_clock::time_point m_idleSince; // when the holder's last read ended
    struct Waiting {
        int members = 0; // of the consumer, waiting
        bool inBackground = false;
    };
    std::map<const void*, Waiting> m_waiting; // the consumers that wait
    std::deque<const void*> m_queue; // the consumers waiting, in the order they came
};

} // namespace olvo::media_detail
