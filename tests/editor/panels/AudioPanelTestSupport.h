#pragma once

// For the panels that make sound files: a private temporary folder per test,
// media made with ffmpeg, and the decoded sound of a file.

#include "PanelTestSupport.h"
#include "engine/AssetLibrary.h"
#include "platform/media/AssetAudioReader.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaFixtures.h"
#include "platform/system/TemporaryFiles.h"
#include "support/TempDir.h"

#include <QDir>

#include <memory>
#include <vector>

namespace olvo::test {

// The left channel of a file's first audio track, decoded at `rate`.
struct DecodedSound {
    std::vector<float> stereo;
    int rate = 44100;
    int64_t frames = 0;

    double pitch(double from, double to) const
    {
        return zeroCrossingFrequency(stereo, 0, size_t(from * rate), size_t(to * rate), rate);
    }
    double level(double from, double to) const { return rms(stereo, 0, size_t(from * rate), size_t(to * rate)); }
};

inline DecodedSound decode(const QUrl& url, int rate = 44100)
{
    DecodedSound sound;
    sound.rate = rate;
    auto asset = std::make_shared<MediaAsset>(url);
    const std::vector<MediaTrack> tracks = asset->tracks(MediaType::audio);
    if (tracks.empty()) {
        ADD_FAILURE() << "no sound in " << url.toString().toStdString();
        return sound;
    }
    sound.frames = tracks.front().timeRange.end().convertScale(rate).value();
    sound.stereo.resize(size_t(sound.frames) * 2);
    AssetAudioReader reader(asset, tracks.front().trackID, rate);
    reader.read(0, sound.frames, sound.stereo.data());
    return sound;
}

class AudioPanelFixture : public PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        folder = std::make_unique<TempDir>();
        files = std::make_unique<TemporaryFiles>(folder->filePath(QStringLiteral("tmp")));
    }

    QString registered(const QString& path) { return AssetLibrary::shared().registerAsset(fileUrl(path)); }

    // The names of the files in the temporary folder.
    QStringList temporaryFiles() const { return QDir(files->folder()).entryList(QDir::Files, QDir::Name); }

    std::unique_ptr<TempDir> folder;
    std::unique_ptr<TemporaryFiles> files;
};

} // namespace olvo::test
