#include "platform/media/CompositionFrameReader.h"

#include <algorithm>

namespace olvo {

namespace {

void add(AssetFrameReader::Statistics& sum, const AssetFrameReader::Statistics& s)
{
    sum.framesDecoded += s.framesDecoded;
    sum.seeks += s.seeks;
    sum.conversions += s.conversions;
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
}

CompositionFrameReader::~CompositionFrameReader() = default;

VideoFrame CompositionFrameReader::frame(int32_t trackID, const MediaTime& time)
{
    closeIdleDecoders();
    const CompositionTrack* track = m_composition ? m_composition->track(trackID) : nullptr;
    if (!track || track->mediaType() != MediaType::video)
        return {};
    const CompositionTrackSegment* segment = track->segmentAt(time);
    if (!segment || !segment->asset)
        return {};

    const Key key{trackID, segment->asset.get(), segment->sourceTrackID};
    auto it = m_readers.find(key);
    if (it == m_readers.end()) {
        if (int(m_readers.size()) >= std::max(1, m_options.maxOpenDecoders))
            closeLeastRecentlyUsed();
        Entry entry;
        entry.reader = std::make_unique<AssetFrameReader>(segment->asset, segment->sourceTrackID, m_options.decoding);
        it = m_readers.emplace(key, std::move(entry)).first;
    }
    it->second.lastUse = std::chrono::steady_clock::now();
    const MediaTime sourceTime = segment->sourceTime(time);
    if (segment->reversed)
        return it->second.reader->frameBefore(sourceTime);
    return it->second.reader->frameAt(sourceTime);
}

std::map<int32_t, VideoFrame> CompositionFrameReader::frames(const std::vector<int32_t>& trackIDs, const MediaTime& time)
{
    std::map<int32_t, VideoFrame> out;
    for (int32_t id : trackIDs) {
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
        if (now - it->second.lastUse > m_options.idleTimeout) {
            add(m_closedStatistics, it->second.reader->statistics());
            it = m_readers.erase(it);
        } else {
            ++it;
        }
    }
}

void CompositionFrameReader::closeLeastRecentlyUsed()
{
    auto oldest = std::min_element(m_readers.begin(), m_readers.end(),
        [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    if (oldest == m_readers.end())
        return;
    add(m_closedStatistics, oldest->second.reader->statistics());
    m_readers.erase(oldest);
}

void CompositionFrameReader::closeAllDecoders()
{
    for (const auto& [key, entry] : m_readers)
        add(m_closedStatistics, entry.reader->statistics());
    m_readers.clear();
}

int CompositionFrameReader::openDecoderCount() const
{
    return int(m_readers.size());
}

AssetFrameReader::Statistics CompositionFrameReader::statistics() const
{
    AssetFrameReader::Statistics sum = m_closedStatistics;
    for (const auto& [key, entry] : m_readers)
        add(sum, entry.reader->statistics());
    return sum;
}

} // namespace olvo
