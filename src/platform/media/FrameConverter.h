#pragma once

// Converts decoded pictures to BGRA frames of the size they show at: the
// same size for square pixels, wider or narrower for others (internal to
// platform/media). The scaler is kept while the source format stays the
// same; large pictures are converted in several slices at once. HDR
// pictures (PQ or HLG) become the SDR picture a person sees (HdrToneMap);
// SDR pictures are converted as they are.

#include "platform/media/FfmpegHandles.h"
#include "platform/media/HdrToneMap.h"
#include "platform/media/VideoFrame.h"

namespace olvo::media_detail {

class FrameConverter {
public:
    // threads: for pictures of at least 640 × 360; 0 picks from the CPU count.
    explicit FrameConverter(int threads = 0);

    // The shape of the pixels of the pictures to come (1:1 unless set).
    void setSampleAspectRatio(AVRational ratio) { m_sampleAspect = ratio; }

    // The picture at its display size, or `scale` times smaller (a factor
    // in (0, 1); each side at least 1 pixel). Throws
    // MediaError(decodeFailed) when the format cannot be converted.
    VideoFrame convert(const AVFrame& source, double scale = 1);

    // The threads a picture of this size is converted with.
    int threadsFor(int width, int height) const;

private:
    struct Key {
        int width = 0;
        int height = 0;
        int format = -1;
        int colorSpace = -1;
        int fullRange = -1;
        int outputWidth = 0;
        int outputHeight = 0;
        int outputFormat = -1;
        friend bool operator==(const Key&, const Key&) = default;
    };

    VideoFrame convertHdr(const AVFrame& source, QSize size);

    int m_threads;
    AVRational m_sampleAspect{1, 1};
    Key m_key;
    SwsPtr m_scaler;
    VideoFramePool m_pool;
    // For HDR sources: the picture in the tone map's input format, at the
    // output's size, and the tone map of their signal.
    FramePtr m_hdrPicture;
    std::unique_ptr<HdrToneMap> m_toneMap;
};

} // namespace olvo::media_detail
