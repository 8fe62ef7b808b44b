#pragma once

#include "streaming/scenes/FrameBox.h"
#include "streaming/scenes/LiveSource.h"
#include "platform/livekit/ScreenImage.h"
#include "platform/livekit/ScreenObject.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>

namespace olvo {

class VideoEffect;

// The layer that draws one scene source on one stage: the newest frame of a
// capture feed, or a still picture (image, text tile, colour, chat), fitted
// into the source's box, mirrored when asked, and cut to the part of the box
// that lies on the canvas. Touched only on the screen actor.
//
// The layer only covers the visible part of the box on the screen; the
// whole box is laid out at fullSize() while the picture is made and the
// visible part cut out of it. It answers "nothing new" whenever the frame,
// the picture, the geometry and the look are unchanged, so that a stage
// invalidated for every captured frame of any feed stays cheap.
class SourceLayer : public ScreenObject {
public:
    // What the layer shows.
    struct Content {
        enum class Kind { none, live, still };
        Kind kind = Kind::none;
        std::shared_ptr<const FrameBox> frames; // live
        QImage image;                           // still
        // For a still drawn for one box only (the chat): the part of the
        // box, in box pixels, that the picture covers. It is drawn there as
        // it is, without fit or mirroring.
        std::optional<QRectF> area;

        static Content none() { return {}; }
        static Content live(std::shared_ptr<const FrameBox> frames) { return {Kind::live, std::move(frames), {}, {}}; }
        static Content still(QImage image) { return {Kind::still, nullptr, std::move(image), {}}; }
        static Content stillCovering(QImage image, QRectF area)
        {
            return {Kind::still, nullptr, std::move(image), area};
        }
    };

    SourceLayer();

    // Setting the content, the fit or the mirroring makes the next picture a
    // fresh one and invalidates the layout.
    const Content& content() const { return m_content; }
    void setContent(Content content);
    LiveSource::Fit fit() const { return m_fit; }
    void setFit(LiveSource::Fit fit);
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);

    // Applied to live frames only.
    const std::shared_ptr<VideoEffect>& effect() const { return m_effect; }
    void setEffect(std::shared_ptr<VideoEffect> effect) { m_effect = std::move(effect); }

    // Whether the scene wants the layer shown on this stage; the layer is
    // shown when this holds and its box is on the canvas.
    bool wantsVisible() const { return m_wantsVisible; }
    void setWantsVisible(bool wants) { m_wantsVisible = wants; }
    bool isOffCanvas() const { return m_isOffCanvas; }

    // The smallest whole-pixel rectangle holding `rect`, as place() rounds
    // a box and its canvas; none when not finite.
    static std::optional<QRectF> roundedOutwards(const QRectF& rect);

    // Places the layer at `box` (canvas pixels, origin top left, y down) on
    // a canvas of `canvas`: the box is rounded outwards to whole pixels and
    // clipped to the canvas. A box showing less than 2 × 2 pixels of itself
    // on the canvas hides the layer and keeps its last placement.
    void place(const QRectF& box, const QSizeF& canvas);

    QSizeF fullSize() const { return m_fullSize; }
    // Whether the last picture renderImage() made is opaque in every pixel.
    bool isOpaque() const { return m_opaque; }
    QPointF visibleOffset() const { return m_visibleOffset; }
    std::int64_t lastSerial() const { return m_lastSerial; }
    bool needsRender() const { return m_needsRender; }

    // The picture of the visible part, size() pixels, or none when nothing
    // changed since the last one (or there is nothing to draw).
    std::optional<QImage> renderImage();
    // What the screen gets: a still of one flat colour that covers the
    // whole visible part is handed on as that colour, which the screen
    // fills without a picture of the visible part's size (a colour source
    // of the whole canvas holds a few bytes, not a canvas of pixels); any
    // other content as renderImage() draws it. None when nothing changed.
    std::optional<ScreenImage> renderScreenImage();

protected:
    std::optional<ScreenImage> makeImage(GpuContext& context) override;

private:
    void contentChanged();
    // The visible part of an opaque live frame that the box shows unscaled,
    // not mirrored and over the whole visible part, in place (RGB32, the
    // frame kept alive by the picture); none otherwise.
    std::optional<QImage> unscaledPart(const QImage& frame, const std::shared_ptr<const BgraImage>& buffer,
                                       QSize visibleSize) const;
    std::optional<QImage> drawPicture();
    // The colour of a flat still that covers the whole visible part; none
    // for any other content or placement.
    std::optional<QColor> coveringColour() const;
    // A picture of `size` to draw into, its memory reused where it can be,
    // and the way it goes back once drawn.
    QImage freshPicture(QSize size);
    void keepSpare(const QImage& picture);

    Content m_content;
    LiveSource::Fit m_fit = LiveSource::Fit::fill;
    bool m_mirrored = false;
    std::shared_ptr<VideoEffect> m_effect;
    bool m_wantsVisible = true;
    bool m_isOffCanvas = false;
    QSizeF m_fullSize {0, 0};
    QPointF m_visibleOffset {0, 0};
    std::int64_t m_lastSerial = -1;
    QSizeF m_renderedSize {0, 0};
    QPointF m_renderedOffset {0, 0};
    bool m_needsRender = true;
    bool m_opaque = false; // the last picture: every pixel opaque
    QImage m_spares[2];    // the last two pictures drawn into (freshPicture)
    bool m_drewFresh = false;
    bool m_handedColour = false; // the last picture went to the screen as a colour
};

} // namespace olvo
