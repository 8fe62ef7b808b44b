#include "live/workspace/LivePreviewView.h"

#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/MixerPreview.h"

#include <QPainter>
#include <QPainterPath>

namespace olvo {

LivePreviewView::LivePreviewView(QWidget* parent)
    : QWidget(parent)
    , m_output(std::make_shared<MixerPreview>())
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(m_output.get(), &MixerPreview::frameAvailable, this, [this] {
        m_picture = m_output->latestFrame();
        update();
    });
}

LivePreviewView::~LivePreviewView()
{
    setMixer(nullptr);
}

void LivePreviewView::setMixer(std::shared_ptr<MediaMixer> mixer)
{
    if (mixer == m_mixer)
        return;
    // Removing returns once the mixer no longer calls the output; the output
    // only takes its own lock, so this never waits for the GUI thread.
    if (m_mixer)
        m_mixer->removeOutput(m_output);
    m_mixer = std::move(mixer);
    m_picture = QImage();
    if (m_mixer)
        m_mixer->addOutput(m_output);
    update();
}

void LivePreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(card);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull() || m_picture.width() <= 0 || m_picture.height() <= 0)
        return;
    // Resize-aspect: the whole picture, centred, with bars where it does not
    // fill the card.
    const QSizeF fitted = QSizeF(m_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    painter.drawImage(target, m_picture);
}

} // namespace olvo
