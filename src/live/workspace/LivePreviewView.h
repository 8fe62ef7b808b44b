#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

namespace olvo {

class MediaMixer;
class MixerPreview;

// Shows what one live mixer composites: the whole picture, letterboxed on
// black, in a rounded card. The mixer may come and go (the controller makes
// its mixers when the preview first starts); the view attaches a preview
// output to the mixer it is given and takes it off again when the mixer
// changes or the view goes.
class LivePreviewView : public QWidget {
    Q_OBJECT

public:
    static constexpr double cornerRadius = 6;

    explicit LivePreviewView(QWidget* parent = nullptr);
    ~LivePreviewView() override;

    void setMixer(std::shared_ptr<MediaMixer> mixer);
    const std::shared_ptr<MediaMixer>& mixer() const { return m_mixer; }
    // The latest picture shown (null before the first).
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<MediaMixer> m_mixer;
    std::shared_ptr<MixerPreview> m_output;
    QImage m_picture;
};

} // namespace olvo
