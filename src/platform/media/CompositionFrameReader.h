#pragma once

#include "platform/media/AssetFrameReader.h"
#include "platform/media/MediaComposition.h"
#include "platform/media/VideoFrame.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace olvo {

// Reads the source frames of a composition's video tracks at composition
// times: for each track, the segment at that time maps the time to its
// source (speed and direction included) and a decoder of that source gives
// the frame shown there. Each composition track keeps its own decoder per
// source, so two tracks that show the same file at once do not disturb each
// other; decoders not used for a while are closed, except those holding
// frames around a paused playhead (holdAround). Not thread-safe: one reader
// serves one consumer (a player, an export, a frame grab).
class CompositionFrameReader {
public:
    struct Options {
        // Without a consumer, the reader is one of its own.
        AssetFrameReader::Options decoding;
        // A decoder unused for this long is closed at the next read.
        std::chrono::milliseconds idleTimeout{3000};
        // At most this many decoders stay open; the least recently used goes.
        int maxOpenDecoders = 8;
        // What holdAround keeps: the source frames shown this far to either
        // side of the time, in at most this many bytes of decoded pictures
        // for all tracks together (narrower around the time when they do
        // not fit: ±1 s of 1080 × 1920 at 30 frames a second takes 190 MB).
        MediaTime heldSpan = MediaTime(1, 1);
        std::size_t heldBytes = std::size_t(256) << 20;
        // Where a decoder the reader lets go is closed. Closing one waits for
        // its decoding threads to end, which takes a while on a busy machine;
        // a player hands it to a thread of its own, away from its reads.
        // Unset: closed at once.
        std::function<void(std::unique_ptr<AssetFrameReader>)> closeDecoder;
    };

    explicit CompositionFrameReader(std::shared_ptr<const MediaComposition> composition);
    CompositionFrameReader(std::shared_ptr<const MediaComposition> composition, Options options);
    ~CompositionFrameReader();

    CompositionFrameReader(const CompositionFrameReader&) = delete;
    CompositionFrameReader& operator=(const CompositionFrameReader&) = delete;

    // The frame of a video track at a composition time; a null frame where
    // the track holds no media or the ID names no video track. Throws
    // MediaError when the media cannot be read.
    VideoFrame frame(int32_t trackID, const MediaTime& time);
    // The frames of several tracks at one time, by track ID; tracks without
    // media there are left out.
    std::map<int32_t, VideoFrame> frames(const std::vector<int32_t>& trackIDs, const MediaTime& time);

    // Holds the source frames every video track shows within heldSpan of a
    // composition time, so that reading there decodes nothing: what a paused
    // player asks for around its playhead, which is scrubbed back and forth.
    // Frames held for an earlier time outside the new span are let go. The
    // frames are decoded by holdNextFrame(), a little at a time, while the
    // caller has nothing else to do.
    void holdAround(const MediaTime& time);
    void releaseHeldFrames();
    // Holds no more frames but keeps those held (see
    // AssetFrameReader::keepHeldFramesOnly): what a player does as it plays
    // on from a paused playhead.
    void keepHeldFramesOnly();
    // One step towards holding them: at most one seek or one decoded frame.
    // False when nothing is left to do. Throws MediaError when a source
    // cannot be read.
    bool holdNextFrame();
    // The decoded pictures its decoders hold now.
    std::size_t heldBytes() const;
    // A decoder yields to another consumer's reads
    // (AssetFrameReader::yieldsToAnother).
    bool yieldsToAnother() const;

    // A source a track starts showing after some time, whose decoder the
    // reader has not opened: what a player opens ahead of time, away from
    // its reads (openAhead), and hands over (adoptDecoder), so that the
    // read at the source's start finds its first frame decoded.
    struct UpcomingSource {
        int32_t trackID = 0; // the composition track
        std::shared_ptr<const MediaAsset> asset;
        int32_t sourceTrackID = 0;
        MediaTime start;      // where its segment starts on the composition's timeline
        MediaTime sourceTime; // the source time shown there
        bool reversed = false;
    };
    // The sources whose segments start after `time` and no later than
    // `time + ahead` and that have no decoder open, soonest first.
    std::vector<UpcomingSource> upcomingSources(const MediaTime& time, const MediaTime& ahead) const;
    // Opens a decoder of the source and reads the frame shown at its start.
    // Touches no reader: callable on any thread. Throws MediaError as a
    // read does.
    static std::unique_ptr<AssetFrameReader> openAhead(const UpcomingSource& source, const AssetFrameReader::Options& decoding);
    // Takes a decoder opened by openAhead for the source (the least recently
    // used one closes when no more may stay open); closed when the reader
    // has opened one for it meanwhile. True when it was taken.
    bool adoptDecoder(const UpcomingSource& source, std::unique_ptr<AssetFrameReader> decoder);
    const Options& options() const { return m_options; }

    // Takes over the decoders (and the frames they hold) of the reader of an
    // earlier composition: a rebuilt composition mostly shows the same
    // sources on the same tracks, and their decoders stand where the reads
    // left them. Decoders of sources it does not show close at once.
    void adoptDecoders(CompositionFrameReader& earlier);

    // Closes decoders idle longer than the timeout (every read does this).
    void closeIdleDecoders();
    void closeAllDecoders();
    int openDecoderCount() const;

    const std::shared_ptr<const MediaComposition>& composition() const { return m_composition; }
    // Summed over every decoder this reader has used.
    AssetFrameReader::Statistics statistics() const;

private:
    struct Key {
        int32_t compositionTrackID;
        const MediaAsset* asset;
        int32_t sourceTrackID;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    struct Entry {
        std::unique_ptr<AssetFrameReader> reader;
        std::chrono::steady_clock::time_point lastUse;
    };

    void closeLeastRecentlyUsed();
    // Closes a decoder the reader lets go (through Options::closeDecoder).
    void close(std::unique_ptr<AssetFrameReader> decoder);
    Entry& entryFor(const Key& key, const CompositionTrackSegment& segment);

    std::shared_ptr<const MediaComposition> m_composition;
    Options m_options;
    std::map<Key, Entry> m_readers;
    AssetFrameReader::Statistics m_closedStatistics;
};

} // namespace olvo
