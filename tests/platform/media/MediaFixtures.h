#pragma once

// Small media made for the tests with the ffmpeg command, and helpers that
// read back what a frame or a stretch of samples holds.

#include "platform/media/VideoFrame.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace olvo::test {

// A video whose frame N is a flat grey of luma 16 + 2·N, so that a decoded
// frame tells its own number (frameNumber below); H.264 with B-frames and a
// key frame every `gop` frames.
struct CountingVideo {
    QSize size{64, 64};
    int fps = 30;
    double seconds = 3;
    int gop = 12;
    int rotateTag = 0;         // > 0: the file gets the stream tag rotate=<this> (a display matrix)
    double toneHz = 0;         // > 0: a mono sine of this frequency as audio
    double toneAmplitude = 0.5;
};

// The counting picture of CountingVideo (frame N a grey of luma 16 + 2·N)
// at 25 frames per second (unless told) in an MPEG transport stream, as camcorders and
// broadcast captures write: H.264 with B-frames, its clock starting where
// the muxer's delay puts it (1.4 s unless `startsAtZero`). No index: a
// seek by time lands on any packet.
struct TransportStreamVideo {
    QSize size{96, 64};
    double seconds = 3;
    bool interlaced = false; // coded as fields, top field first
    bool ac3 = false;        // with AC-3 sound (a sine)
    bool startsAtZero = false;
    int gop = 12;            // frames from one key frame to the next; 0: one key frame, the first
    bool wrapsClock = false; // the 33-bit clock wraps round 1 s in
    int fps = 25;            // fewer, for a long clip made quickly (frame N still luma 16 + 2·N)
};

// A black picture stored at `storedSize` whose pixels are pixelWidth ×
// pixelHeight in shape (the sample aspect ratio), with a white box in its
// middle that shows as a square half the picture's height on a side. The
// stored height must be a multiple of 4 and half of it a multiple of
// pixelWidth. H.264 in MP4.
struct AnamorphicVideo {
    QSize storedSize{72, 128};
    int pixelWidth = 4;
    int pixelHeight = 3;
    bool containerOnly = false; // the ratio stated by the container alone (the pictures say 1:1)
    int rotateTag = 0;          // > 0: the file gets the stream tag rotate=<this> (a display matrix)
    double seconds = 1;
};

// A sine tone, silent before `startsAt`.
struct Tone {
    double frequency = 440;
    double seconds = 2;
    double startsAt = 0;
    double amplitude = 0.5;
    int sampleRate = 48000;
    int channels = 1;
    QString codec = QStringLiteral("aac"); // or pcm_s16le for a .wav
};

// A file whose picture and sound differ in timing, as phone and camera
// files do: a counting picture (64 × 64, frame N a grey of luma 16 + 2·N, as
// CountingVideo) and a sine tone, each of its own length.
struct UnevenMedia {
    QString frameRate = QStringLiteral("30"); // as ffmpeg reads a rate: "30000/1001" for 29.97
    double pictureSeconds = 2;
    double soundSeconds = 2;
    double pictureDelay = 0;        // > 0: the picture starts this long after the sound (an edit list)
    bool variableFrameRate = false; // frame N at N/30 s up to 1 s, then at 15 per second up to 2 s,
                                    // then at 30 per second again: 75 frames last 3 s
    bool webm = false;              // VP9 (lossless) and Opus in WebM, not H.264 and AAC in MP4
    double toneHz = 440;
    double secondSoundSeconds = 0;  // > 0: a second sound track (300 Hz, softer) of this length
};

// Run ffmpeg; on failure the test is marked failed and false returned.
bool runFfmpeg(const QStringList& arguments);

// The media are made once and kept in a cache folder of the build tree,
// named by a hash of everything that makes them, so that the many test
// processes (one per test case) share them. Each returns the file's path, or
// an empty string after a failure (the test is then marked failed).
QString countingVideo(const CountingVideo& video);
QString tone(const Tone& tone, const QString& extension = QStringLiteral("m4a"));
QString anamorphicVideo(const AnamorphicVideo& video);
QString unevenMedia(const UnevenMedia& media);
QString transportStreamVideo(const TransportStreamVideo& video);
// Any other ffmpeg output: arguments without the output file.
QString cachedMedia(const QStringList& arguments, const QString& extension);
// The folder the media are kept in.
QString mediaCacheFolder();

// One frame of a flat picture (all planes 0, a dark green) of any size, in
// H.264 with the fastest preset, so that even a giant frame makes a small
// file quickly. The extension chooses the container ("h264": a raw stream,
// whose size only its data tells).
QString flatVideo(QSize size, const QString& extension = QStringLiteral("mp4"));

// The number a CountingVideo frame carries (-1 for a null frame).
int frameNumber(const VideoFrame& frame);

// Interleaved stereo helpers over frames [from, to) of a buffer.
double rms(const std::vector<float>& interleaved, int channel, size_t from, size_t to);
// Frequency by counting rising zero crossings.
double zeroCrossingFrequency(const std::vector<float>& interleaved, int channel, size_t from, size_t to, int sampleRate);

QUrl fileUrl(const QString& path);

} // namespace olvo::test
