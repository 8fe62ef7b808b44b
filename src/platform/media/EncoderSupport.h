#pragma once

// What the encoders of platform/media share (internal to platform/media).

#include "platform/media/FfmpegHandles.h"
#include "platform/media/MediaWriterError.h"

#include <QByteArray>

#include <functional>

namespace olvo::media_detail {

// The error for an FFmpeg call that failed with `code`: `what` and FFmpeg's words.
MediaWriterError encoderError(MediaWriterError::Kind kind, const char* what, int code);

// Sends a frame (or null to drain) and hands every packet that comes out to
// `onPacket`, unreferencing it afterwards. Throws MediaWriterError
// (encodeFailed) and whatever `onPacket` throws.
void encodeFrame(AVCodecContext* codec, const AVFrame* frame, AVPacket* scratch, const std::function<void(AVPacket&)>& onPacket);

// The codec's extradata (parameter sets, AudioSpecificConfig); empty when it has none.
QByteArray codecExtradata(const AVCodecContext* codec);

} // namespace olvo::media_detail
