/*
 * Answers composition times with source frames through one map of open decoders, keyed by
 * composition track, asset and source track. Plain reads, holding around a paused time and
 * decoders opened elsewhere all share that map; a full map evicts a decoder before it takes
 * another, or refuses one offered by an earlier reader. A decoder the reader drops while in use
 * passes through close(), which saves its counters so that statistics() still includes them.
 * holdAround() only sets what to hold; repeated calls of holdNextFrame() then fetch it.
 */
#include "platform/media/CompositionFrameReader.h"

#include <algorithm>
#include <set>

namespace olvo {

namespace {

// A counter new to Statistics has to be added here as well, or the sums leave it out.
void add(AssetFrameReader::Statistics& sum, const AssetFrameReader::Statistics& s)
{
    sum.framesDecoded += s.framesDecoded;
    sum.seeks += s.seeks;
    sum.conversions += s.conversions;
    sum.heldAnswers += s.heldAnswers;
}

} // namespace

CompositionFrameReader::CompositionFrameReader(std::shared_ptr<const MediaComposition> composition)
    : CompositionFrameReader(std::move(composition), Options{})
{
}

CompositionFrameReader::CompositionFrameReader(std::shared_ptr<const MediaComposition> composition, Options options)
    : m_composition(std::move(composition))
    , m_options(options)
{
    // Its decoders of large pictures are open together (a transition from
    // one 8K clip to another), taking turns with other readers'.
    if (!m_options.decoding.consumer)
        m_options.decoding.consumer = std::make_shared<DecoderConsumer>();
}

CompositionFrameReader::~CompositionFrameReader() = default;

VideoFrame CompositionFrameReader::frame(int32_t trackID, const MediaTime& time)
{
    // This comes before the lookup because it erases entries, and the reference taken below must
    // stay valid. A decoder idle too long is closed here even when this very read wants its
    // source, and is then opened afresh.
    closeIdleDecoders();
    const CompositionTrack* track = m_composition ? m_composition->track(trackID) : nullptr;
    if (!track || track->mediaType() != MediaType::video)
        return {};
    const CompositionTrackSegment* segment = track->segmentAt(time);
    if (!segment || !segment->asset)
        return {};

    Entry& entry = entryFor(Key{trackID, segment->asset.get(), segment->sourceTrackID}, *segment);
    entry.lastUse = std::chrono::steady_clock::now();
    const MediaTime sourceTime = segment->sourceTime(time);
    // Played backwards, a segment begins at its source's end, where frameAt would give the frame
    // starting there, outside the stretch; frameBefore gives the one that precedes it.
    if (segment->reversed)
        return entry.reader->frameBefore(sourceTime);
    return entry.reader->frameAt(sourceTime);
}

CompositionFrameReader::Entry& CompositionFrameReader::entryFor(const Key& key, const CompositionTrackSegment& segment)
{
    auto it = m_readers.find(key);
    if (it == m_readers.end()) {
        // Evicting before the insertion keeps the new decoder from being chosen itself. The
        // returned reference survives later insertions, as the map's nodes do not move, but not
        // the eviction of its own entry.
        if (int(m_readers.size()) >= std::max(1, m_options.maxOpenDecoders))
            closeLeastRecentlyUsed();
        Entry entry;
        entry.reader = std::make_unique<AssetFrameReader>(segment.asset, segment.sourceTrackID, m_options.decoding);
        entry.lastUse = std::chrono::steady_clock::now();
        it = m_readers.emplace(key, std::move(entry)).first;
    }
    return it->second;
}

std::vector<CompositionFrameReader::UpcomingSource> CompositionFrameReader::upcomingSources(const MediaTime& time, const MediaTime& ahead) const
{
    std::vector<UpcomingSource> upcoming;
    if (!m_composition || !time.isNumeric() || !ahead.isNumeric())
        return upcoming;
    const MediaTime last = time + ahead;
    for (const CompositionTrack* track : m_composition->tracks(MediaType::video)) {
        for (const CompositionTrackSegment& segment : track->segments()) {
            const MediaTime start = segment.target.start;
            // With time 2 s and ahead 1 s, a segment starting at 2 s is left out and one starting
            // at 3 s is listed.
            if (!segment.asset || start <= time || start > last)
                continue;
            // A source cut in two within the span is listed once for each part, as neither has a
            // decoder yet; after the first is adopted, adoptDecoder closes the second.
            if (m_readers.count(Key{track->trackID(), segment.asset.get(), segment.sourceTrackID}))
                continue;
            upcoming.push_back({track->trackID(), segment.asset, segment.sourceTrackID, start, segment.sourceTime(start), segment.reversed});
        }
    }
    std::stable_sort(upcoming.begin(), upcoming.end(), [](const UpcomingSource& a, const UpcomingSource& b) { return a.start < b.start; });
    return upcoming;
}

std::unique_ptr<AssetFrameReader> CompositionFrameReader::openAhead(const UpcomingSource& source, const AssetFrameReader::Options& decoding)
{
    auto decoder = std::make_unique<AssetFrameReader>(source.asset, source.sourceTrackID, decoding);
    // The frame itself is dropped: the read is made to bring the decoder to the segment's start,
    // in the direction the segment will be read.
    if (source.reversed)
        decoder->frameBefore(source.sourceTime);
    else
        decoder->frameAt(source.sourceTime);
    return decoder;
}

bool CompositionFrameReader::adoptDecoder(const UpcomingSource& source, std::unique_ptr<AssetFrameReader> decoder)
{
    const Key key{source.trackID, source.asset.get(), source.sourceTrackID};
    if (!decoder)
        return false;
    // The reader's own decoder wins, since it stands where its reads left it.
    if (m_readers.count(key)) {
        close(std::move(decoder));
        return false;
    }
    if (int(m_readers.size()) >= std::max(1, m_options.maxOpenDecoders))
        closeLeastRecentlyUsed();
    // The idle time counts from the adoption: with a timeout of 3 s, a decoder adopted 5 s before
    // its first use can be closed by reads of other tracks in between.
    m_readers.emplace(key, Entry{std::move(decoder), std::chrono::steady_clock::now()});
    return true;
}

void CompositionFrameReader::holdAround(const MediaTime& time)
{
    // For each decoder, the source stretches its segments show near the
    // time (a source cut in two shows twice), each with the source time
    // shown nearest the time.
    std::map<Key, std::vector<AssetFrameReader::HeldRange>> wanted;
    // A time of 10 s with a span of 1 s gives the window from 9 s to 11 s.
    const MediaTimeRange window = MediaTimeRange::fromStartEnd(time - m_options.heldSpan, time + m_options.heldSpan);
    if (m_composition && window.isValid()) {
        for (const CompositionTrack* track : m_composition->tracks(MediaType::video)) {
            for (const CompositionTrackSegment& segment : track->segments()) {
                const MediaTimeRange part = segment.target.intersection(window);
                if (!segment.asset || !part.isValid() || part.isEmpty())
                    continue;
                // For a reversed segment first is the later of the two source times, hence the
                // minimum and maximum below.
                const MediaTime first = segment.sourceTime(part.start);
                const MediaTime last = segment.sourceTime(part.end());
                // A reversed stretch shows the frames strictly before its
                // source times: the one ending at its lowest time too.
                const MediaTime low = MediaTime::minimum(first, last) - (segment.reversed ? MediaTime(1, 600) : MediaTime::zero());
                // The time is clamped into the part: for a time of 10 s and a part from 10.5 s to
                // 11 s, the nearest is 10.5 s.
                const MediaTime nearest = MediaTime::maximum(part.start, MediaTime::minimum(time, part.end()));
                const Key key{track->trackID(), segment.asset.get(), segment.sourceTrackID};
                wanted[key].push_back({MediaTimeRange::fromStartEnd(low, MediaTime::maximum(first, last)), segment.sourceTime(nearest)});
                // Opens the decoder now, because the loop below goes over open decoders only. With
                // more sources in the window than may stay open, some are evicted again by then;
                // they still count in the share.
                entryFor(key, segment);
            }
        }
    }
    // The bytes are split evenly by source, whatever each needs: 256 MB for two sources is 128 MB
    // each. With nothing wanted there is no division, and each open decoder releases its frames
    // below.
    const std::size_t share = wanted.empty() ? 0 : m_options.heldBytes / wanted.size();
    for (auto& [key, entry] : m_readers) {
        const auto found = wanted.find(key);
        if (found == wanted.end())
            entry.reader->releaseHeldFrames();
        else
            entry.reader->holdFrames(std::move(found->second), share);
    }
}

void CompositionFrameReader::releaseHeldFrames()
{
    for (auto& [key, entry] : m_readers)
        entry.reader->releaseHeldFrames();
}

void CompositionFrameReader::keepHeldFramesOnly()
{
    for (auto& [key, entry] : m_readers)
        entry.reader->keepHeldFramesOnly();
}

bool CompositionFrameReader::holdNextFrame()
{
    for (auto& [key, entry] : m_readers) {
        // Decoders are served in key order, so one finishes holding its frames before the next
        // gets a step.
        if (entry.reader->isHoldingFrames() && entry.reader->holdNextFrame()) {
            // Holding counts as use, which keeps the decoder from looking idle once its frames are
            // released.
            entry.lastUse = std::chrono::steady_clock::now();
            return true;
        }
    }
    return false;
}

std::size_t CompositionFrameReader::heldBytes() const
{
    std::size_t bytes = 0;
    for (const auto& [key, entry] : m_readers)
        bytes += entry.reader->heldBytes();
    return bytes;
}

bool CompositionFrameReader::yieldsToAnother() const
{
    return std::any_of(m_readers.begin(), m_readers.end(), [](const auto& entry) { return entry.second.reader->yieldsToAnother(); });
}

void CompositionFrameReader::adoptDecoders(CompositionFrameReader& earlier)
{
    // With itself as the earlier reader, each decoder would count as already present and be
    // closed.
    if (&earlier == this)
        return;
    // Only the decoders of sources this composition shows on the same
    // track: those of another project (a draft switched away from) or of
    // clips since removed are closed now, with the frames they hold, not
    // kept until they have been idle for a while (which, paused, nothing
    // would look at).
    std::set<Key> shown;
    if (m_composition) {
        for (const CompositionTrack* track : m_composition->tracks(MediaType::video)) {
            for (const CompositionTrackSegment& segment : track->segments()) {
                if (segment.asset)
                    shown.insert(Key{track->trackID(), segment.asset.get(), segment.sourceTrackID});
            }
        }
    }
    for (auto& [key, entry] : earlier.m_readers) {
        // A decoder this reader already has stays, and a full map takes no more: nothing is
        // evicted here. A moved entry keeps its last use, so its idle time runs on, and its
        // counters now show in this reader's statistics.
        if (shown.count(key) && !m_readers.count(key) && int(m_readers.size()) < std::max(1, m_options.maxOpenDecoders))
            m_readers.emplace(key, std::move(entry));
        else
            earlier.close(std::move(entry.reader));
    }
    // The entries left behind have null readers, which the other methods would dereference.
    earlier.m_readers.clear();
}

std::map<int32_t, VideoFrame> CompositionFrameReader::frames(const std::vector<int32_t>& trackIDs, const MediaTime& time)
{
    std::map<int32_t, VideoFrame> out;
    for (int32_t id : trackIDs) {
        // A repeated ID is read once, unless it gave no frame, in which case it is asked again.
        if (out.count(id))
            continue;
        VideoFrame f = frame(id, time);
        if (!f.isNull())
            out.emplace(id, std::move(f));
    }
    return out;
}

void CompositionFrameReader::closeIdleDecoders()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_readers.begin(); it != m_readers.end();) {
        // Held frames exempt a decoder from the timeout, since a paused player may not read for a
        // long time.
        if (now - it->second.lastUse > m_options.idleTimeout && !it->second.reader->isHoldingFrames()) {
            close(std::move(it->second.reader));
            it = m_readers.erase(it);
        } else {
            ++it;
        }
    }
}

void CompositionFrameReader::closeLeastRecentlyUsed()
{
    // Decoders holding frames go last.
    auto oldest = std::min_element(m_readers.begin(), m_readers.end(), [](const auto& a, const auto& b) {
        const bool aHolds = a.second.reader->isHoldingFrames();
        const bool bHolds = b.second.reader->isHoldingFrames();
        // A decoder without held frames sorts before one with them whatever their ages: one used 1
        // s ago goes before a holding one used 5 s ago. Last use decides only between two of a
        // kind.
        return aHolds != bHolds ? !aHolds : a.second.lastUse < b.second.lastUse;
    });
    if (oldest == m_readers.end())
        return;
    close(std::move(oldest->second.reader));
    m_readers.erase(oldest);
}

void CompositionFrameReader::close(std::unique_ptr<AssetFrameReader> decoder)
{
    if (!decoder)
        return;
    // The counters are read while the decoder is still here; after the move below it may already
    // be gone.
    add(m_closedStatistics, decoder->statistics());
    // Without a closeDecoder function, the decoder is destroyed as the parameter goes out of
    // scope, and the caller waits for it.
    if (m_options.closeDecoder)
        m_options.closeDecoder(std::move(decoder));
}

void CompositionFrameReader::closeAllDecoders()
{
    for (auto& [key, entry] : m_readers)
        close(std::move(entry.reader));
    m_readers.clear();
}

int CompositionFrameReader::openDecoderCount() const
{
    return int(m_readers.size());
}

AssetFrameReader::Statistics CompositionFrameReader::statistics() const
{
    // Starts from the closed decoders' totals, so a decoder's counts stay in the sum when it
    // closes.
    AssetFrameReader::Statistics sum = m_closedStatistics;
    for (const auto& [key, entry] : m_readers)
        add(sum, entry.reader->statistics());
    return sum;
}

} // namespace olvo
