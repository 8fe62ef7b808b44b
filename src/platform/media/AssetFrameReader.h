#pragma once

#include "platform/media/MediaAsset.h"
#include "platform/media/VideoFrame.h"

#include <QSize>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace olvo {

// Whom decoders read for: a player, an export, a frame grab. Readers given
// the same consumer may have decoders of large pictures open together.
struct DecoderConsumer {
};

// Decodes the frames of one video track of an asset, exact to the frame, as
// BGRA pictures of the track's natural size (pixels that are not square are
// scaled to the picture's shown shape) with the source's orientation not
// applied.
//
// Reading forward decodes on from where the decoder stands (or seeks to the
// key frame before the target when that is nearer); pictures that nothing
// references and that no read needs (they end before the target) are left
// out, and only the frame handed out is converted. Reading backwards (for
// reversed playback) decodes a stretch of the group of pictures before the
// target once and keeps it, so that each further step back is served from
// memory instead of decoding from the key frame again. A caller can also
// ask for the frames around a time to be held (a paused playhead that is
// scrubbed). Not thread-safe: one reader serves one consumer.
//
// A decoder of pictures larger than 4K UHD holds hundreds of megabytes of
// reference pictures (an 8K 10-bit stream's about 600 MB): in the whole
// process only the readers of one consumer at a time have such a decoder
// open. A read of another consumer's waits until none of those is inside a
// read, then closes their decoders (the frames they held go with them, the
// picture read last stays); each opens again, and seeks, at its next read
// of another time.
class AssetFrameReader {
public:
    // More pixels than a 4K UHD picture.
    static constexpr int64_t largePicturePixels = int64_t(3840) * 2160;

    struct Options {
        // Decoder threads; 0: from the processors this process may run on.
        int decoderThreads = 0;
        // Threads for the conversion to BGRA of large frames; 0: automatic.
        int conversionThreads = 0;
        // Memory for decoded frames kept while reading backwards.
        std::size_t backwardCacheBytes = std::size_t(128) << 20;
        // When set, the pictures read are this much smaller than their
        // display size (a factor in (0, 1]; read at every read, so that a
        // change reaches the next picture): for a preview composed smaller
        // than the render size.
        std::shared_ptr<const std::atomic<double>> pictureScale;
        // When valid, a picture larger than needed to cover this size (each
        // side at least as long, the shape kept) is read at that smaller
        // size, and never enlarged: a composition of a smaller render size
        // needs no more, and an 8K source then costs the memory and the
        // conversion of the size used. The picture scale applies on top.
        QSize pictureSize;
        // Pictures of more pixels than this are large: their decoders take
        // turns with those of other consumers.
        int64_t largePictures = largePicturePixels;
        // The consumer the reader reads for; unset: the reader alone.
        std::shared_ptr<const DecoderConsumer> consumer;
        // Reads for work nobody waits on (thumbnails): the consumer takes
        // its turn with large pictures after the others that wait, and only
        // once the holder has read nothing for a while.
        bool inBackground = false;
    };

    struct Statistics {
        int64_t framesDecoded = 0;
        int64_t seeks = 0;
        int64_t conversions = 0;
        int64_t heldAnswers = 0; // reads answered from held frames
        // How the decoder opened last works.
        int decoderThreads = 0;
        bool frameThreading = false; // else slices of a frame side by side (or one thread)
        int conversionThreads = 0;
    };

    AssetFrameReader(std::shared_ptr<const MediaAsset> asset, int32_t trackID);
    AssetFrameReader(std::shared_ptr<const MediaAsset> asset, int32_t trackID, Options options);
    ~AssetFrameReader();

    AssetFrameReader(const AssetFrameReader&) = delete;
    AssetFrameReader& operator=(const AssetFrameReader&) = delete;

    // The frame shown at a time of the asset's timeline: the last frame that
    // starts at or before it; the first frame before the media starts, the
    // last one after it ends. Opens the decoder when it is closed.
    // Throws MediaError (the file cannot be opened, has no such video track,
    // or yields no frame at all).
    VideoFrame frameAt(const MediaTime& sourceTime);
    // The last frame that starts before the time (strictly): what a reversed
    // segment shows as it plays back through that time, so that a reversed
    // stretch [a, b) starts with the frame before b, not the one at b.
    VideoFrame frameBefore(const MediaTime& sourceTime);

    // A stretch of the asset's timeline whose frames are to be held, and
    // the time in it whose neighbours matter most.
    struct HeldRange {
        MediaTimeRange range;
        MediaTime focus;
    };

    // Keeps the frames shown within the ranges in memory, at most `maxBytes`
    // of decoded pictures (when they do not all fit, the ranges narrow
    // around their focus), so that reading any of them decodes nothing.
    // holdNextFrame() decodes them, a little at a time, for a caller with
    // nothing else to do. Frames held outside the new ranges are let go; a
    // read that has to decode outside them ends the holding.
    void holdFrames(std::vector<HeldRange> ranges, std::size_t maxBytes);
    void releaseHeldFrames();
    // Ends the holding but keeps the frames held so far, which still answer
    // the reads they cover until a read decodes elsewhere: for a paused
    // reader that plays on, which should not keep every frame it decodes
    // (each frame kept makes the decoder allocate a new picture).
    void keepHeldFramesOnly();
    bool isHoldingFrames() const;
    // The decoded pictures held now (around a time or behind a reversed read).
    std::size_t heldBytes() const;
    // One step towards holding every frame of the range: at most one seek or
    // one decoded frame. False when nothing is left to do (all are held, no
    // more fit, or nothing is asked for). Throws MediaError as frameAt does.
    bool holdNextFrame();

    // Releases the file, the decoder and the kept frames; the next read
    // opens them again.
    void close();
    bool isOpen() const;
    // Another consumer's read has closed the decoder (and no read has opened
    // it since), or waits to. Frames asked to be held are then not decoded
    // (holdNextFrame says there is nothing to do): work that nobody waits
    // for neither takes the decoder back nor holds the other up. A read
    // opens it again, and holds them from there.
    bool yieldsToAnother() const;

    const std::shared_ptr<const MediaAsset>& asset() const { return m_asset; }
    int32_t trackID() const { return m_trackID; }
    const Statistics& statistics() const { return m_statistics; }

private:
    struct Decoder;
    class Turn;
    struct HoldRequest {
        std::vector<HeldRange> ranges;
        std::size_t maxBytes = 0;
    };

    // The last picture read, and what it was read for.
    struct Picture {
        MediaTime time;
        bool strictlyBefore = false;
        double scale = 1;
        VideoFrame frame;
    };

    Decoder& openDecoder();
    VideoFrame readInTurn(const MediaTime& sourceTime, bool strictlyBefore);
    VideoFrame read(const MediaTime& sourceTime, bool strictlyBefore);
    double pictureScale() const;
    bool hasLargePictures();
    const void* consumer() const;
    void closeDecoder();

    std::shared_ptr<const MediaAsset> m_asset;
    int32_t m_trackID;
    Options m_options;
    Statistics m_statistics;
    // Held by every call that touches the decoder, which another consumer's
    // read may close (taken after the turn, see Turn).
    mutable std::mutex m_lock;
    std::unique_ptr<Decoder> m_decoder;
    std::optional<HoldRequest> m_hold;
    std::optional<bool> m_largePictures; // known once a read has looked
    std::atomic<bool> m_closedForAnother{false};
    Picture m_last;
    // Once the decoder is closed for another consumer: the picture read
    // last, which answers a read of the same time (a paused player's frame
    // drawn again, after an edit) without opening it.
    std::optional<Picture> m_kept;
};

} // namespace olvo
