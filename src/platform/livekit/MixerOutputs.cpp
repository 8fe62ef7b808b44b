/*
 * Fans composited frames and mixed audio out to a mixer's outputs, and makes the picture forms
 * they share on first demand. deliverVideo() and deliverAudio() both go through deliver(), which
 * calls the outputs one after another with the mutex released. Per-entry call counts and removed
 * flags, guarded by that mutex, let remove() wait for running calls to end before it gives up the
 * output's reference.
 */
#include "platform/livekit/MixerOutputs.h"

#include "platform/livekit/FrameFitter.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <typeinfo>

namespace olvo {

// Shared between m_entries and the copies deliver() walks, so an entry can outlive its removal
// from the list. The mutex guards the members except tracks, which is set before the entry is
// listed and not changed afterwards, so calls read it unlocked.
struct MixerOutputs::Entry {
    std::shared_ptr<MixerOutput> output;
    std::vector<int> tracks;
    int calls = 0;         // calls running now, on any thread
    bool removed = false;
    bool reportedFailure = false;
};

namespace {

// The entry the calling thread is calling into now, if any.
thread_local const void* t_calling = nullptr;

} // namespace

const VideoFrame& SharedPicture::get() const
{
    if (m_frame && m_picture.isNull() && !m_frame->isNull())
        m_picture = livekit_detail::copyPicture(*m_frame, *m_pool);
    return m_picture;
}

const std::shared_ptr<const SharedYuv420>& SharedPicture::encoded() const
{
    if (!m_encoded)
        m_encoded = std::make_shared<const SharedYuv420>(get(), m_conversions);
    return m_encoded;
}

const BgraImage& SharedPicture::frame() const
{
    if (m_frame)
        return *m_frame;
    if (m_copy.isNull() && !m_picture.isNull())
        m_copy = BgraImage::copyOf({m_picture.constBits(), m_picture.width(), m_picture.height(),
                                    std::ptrdiff_t(m_picture.bytesPerLine())});
    return m_copy;
}

MixerOutputs::MixerOutputs() = default;

MixerOutputs::~MixerOutputs() = default;

void MixerOutputs::add(std::shared_ptr<MixerOutput> output)
{
    if (!output)
        return;
    // Asked before locking: the mutex is not recursive, so an output that called back into this
    // object here would deadlock.
    std::vector<int> tracks = output->mixerAudioTracks();
    std::sort(tracks.begin(), tracks.end());
    // Sorting has put duplicates side by side for unique(): {255, 0, 255} ends as {0, 255}, so a
    // delivery passes a track once.
    tracks.erase(std::unique(tracks.begin(), tracks.end()), tracks.end());
    std::lock_guard lock(m_mutex);
    if (std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& entry) { return entry->output == output; }))
        return;
    auto entry = std::make_shared<Entry>();
    entry->output = std::move(output);
    entry->tracks = std::move(tracks);
    m_entries.push_back(std::move(entry));
}

void MixerOutputs::remove(const std::shared_ptr<MixerOutput>& output)
{
    std::shared_ptr<MixerOutput> released;
    {
        std::unique_lock lock(m_mutex);
        const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                        [&](const auto& entry) { return entry->output == output; });
        if (found == m_entries.end())
            return;
        std::shared_ptr<Entry> entry = *found;
        m_entries.erase(found);
        entry->removed = true;
        // A removal from inside the output's own call must tolerate that one call, or it would
        // wait for itself. With two calls running, one of them on this thread, it waits until the
        // count drops from 2 to 1.
        const int own = t_calling == entry.get() ? 1 : 0;
        m_callEnded.wait(lock, [&] { return entry->calls <= own; });
        released = std::move(entry->output);
    }
    // `released` goes here, on the removing thread, outside the lock.
}

bool MixerOutputs::isEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.empty();
}

template <typename Call>
void MixerOutputs::deliver(const Call& call)
{
    std::unique_lock lock(m_mutex);
    // A copy, because add() and remove() may change m_entries while the lock is open. An output
    // added meanwhile gets its first call in a later delivery.
    const std::vector<std::shared_ptr<Entry>> entries = m_entries;
    for (const std::shared_ptr<Entry>& entry : entries) {
        if (entry->removed)
            continue;
        ++entry->calls;
        MixerOutput* output = entry->output.get();
        lock.unlock();
        // Saved and restored, so that a delivery nested inside an output's call leaves the outer
        // marker intact.
        const void* outer = t_calling;
        t_calling = entry.get();
        const char* failure = nullptr;
        try {
            call(*output, *entry);
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "an unknown exception";
        }
        t_calling = outer;
        lock.lock();
        --entry->calls;
        if (entry->removed)
            m_callEnded.notify_all();
        if (failure && !entry->reportedFailure) {
            entry->reportedFailure = true;
            std::printf("Olvo: a mixer output failed — %s\n", failure);
            std::fflush(stdout);
        }
    }
    // The copied entries go while the lock is held: an entry released here
    // has already handed its output to the thread that removed it.
}

void MixerOutputs::deliverVideo(const VideoFrame& frame, double time)
{
    const SharedPicture picture(frame, &m_conversions);
    deliver([&](MixerOutput& output, const Entry&) { output.mixerVideoPicture(picture, time); });
}

void MixerOutputs::deliverAudio(const std::function<const float*(int track)>& samplesOf, std::size_t frames,
                                double time)
{
    deliver([&](MixerOutput& output, const Entry& entry) {
        for (const int track : entry.tracks) {
            if (const float* samples = samplesOf(track))
                output.mixerAudio(track, samples, frames, time);
        }
    });
}

} // namespace olvo
