#include "platform/livekit/ScreenRenderer.h"

#include "platform/gpu/GlBlend.h"
#include "platform/gpu/GlRenderTarget.h"
#include "platform/livekit/Screen.h"

#include <GLES3/gl3.h>

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

namespace olvo {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// The last picture an object handed in, kept for as long as the object lives.
struct ScreenRenderer::Picture {
    std::weak_ptr<const ScreenObject> owner;
    // An image in memory, premultiplied: composited from memory where it
    // lies on whole pixels at its own size, else drawn by GL from `uploaded`,
    // which is brought up to date only when GL draws it.
    QImage pixels;
    GlTexture uploaded;
    uint64_t uploadedGeneration = 0;
    std::shared_ptr<const GlTexture> shared; // the object's own texture
    // A flat colour: `pixels` holds it as one premultiplied texel for the
    // cases neither a clear nor a fill in memory can draw (rounded corners,
    // edges between pixels).
    std::optional<QColor> colour;
    bool bottomUp = false;
    bool opaque = false;
    uint64_t generation = 0;

    bool hasPicture() const { return shared || !pixels.isNull(); }

    const GlTexture& texture()
    {
        if (shared)
            return *shared;
        if (uploadedGeneration != generation) {
            // An opaque RGB32 picture's fourth byte may hold anything.
            const QImage premultiplied = pixels.format() == QImage::Format_ARGB32_Premultiplied
                                             ? pixels
                                             : pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const ConstImageView view {premultiplied.constBits(), premultiplied.width(), premultiplied.height(),
                                       premultiplied.bytesPerLine()};
            if (uploaded.isNull())
                uploaded = GlTexture::fromBgra(view);
            else
                uploaded.upload(view);
            uploadedGeneration = generation;
        }
        return uploaded;
    }
};

// Pictures the outputs may hold at once: a stream's and a recorder's queues
// with the picture each encodes, and a preview's. Fewer idle ones would free
// a picture whenever the encoders catch up and fault a new one in (and zero
// it) as soon as they fall behind again.
constexpr std::size_t kPooledPictures = 12;

ScreenRenderer::ScreenRenderer()
    : m_pool(kPooledPictures)
{
}

ScreenRenderer::~ScreenRenderer() = default;

const BgraImage& ScreenRenderer::render(Screen& screen, GpuContext& context, Options options)
{
    const VideoFrame& picture = renderPicture(screen, context, options);
    if (m_copiedFrame != m_framesDrawn) {
        m_frame = BgraImage::copyOf(
            {picture.constBits(), picture.width(), picture.height(), std::ptrdiff_t(picture.bytesPerLine())});
        m_copiedFrame = m_framesDrawn;
    }
    return m_frame;
}

const VideoFrame& ScreenRenderer::renderPicture(Screen& screen, GpuContext& context, Options options)
{
    const QSize size = screen.size();
    const auto started = std::chrono::steady_clock::now();
    m_items.clear();
    ScreenObjectContainer& root = screen.root();
    layOut(root, QRectF(QPointF(0, 0), QSizeF(size)), false, context);
    dropPicturesOfGoneObjects();
    m_timings.pictures += secondsSince(started);

    const bool sameSize = m_haveFrame && m_picture.size() == size;
    if (sameSize && options.blank == m_blank && (options.blank || m_items == m_drawnItems))
        return m_picture;
    m_blank = options.blank;
    if (options.blank)
        m_items.clear();
    draw(size);
    m_drawnItems = m_items;
    return m_picture;
}

void ScreenRenderer::layOut(ScreenObject& object, const QRectF& area, bool forced, GpuContext& context)
{
    if (!object.isVisible())
        return; // its flags wait for the next layout that shows it
    const QRectF bounds = object.frameIn(area);
    const bool invalid = object.m_layoutInvalid;
    const bool ask = forced || invalid || bounds != object.m_bounds;
    object.m_bounds = bounds;
    object.m_layoutInvalid = false;
    if (ask) {
        // One object that cannot draw keeps its last picture; the frame goes on.
        try {
            if (std::optional<ScreenImage> image = object.makeImage(context))
                store(object, std::move(*image));
        } catch (const std::exception& error) {
            reportFailure(error.what());
        } catch (...) {
            reportFailure("an unknown exception");
        }
    }
    if (Picture* picture = pictureOf(object); picture && picture->hasPicture() && !bounds.isEmpty()) {
        DrawItem item {picture, picture->bottomUp, bounds, object.cornerRadius(), picture->generation,
                       std::nullopt, picture->opaque && object.cornerRadius() <= 0};
        // On whole pixels only: where a quad's edge passes through pixel
        // centres, which of them it covers is the rasteriser's own rule.
        const auto whole = [](double at) { return at == std::floor(at); };
        const bool onPixels = whole(bounds.left()) && whole(bounds.top()) && whole(bounds.right()) && whole(bounds.bottom());
        const bool square = object.cornerRadius() <= 0;
        if (picture->colour && picture->colour->alpha() == 255 && square && onPixels)
            item.fill = std::array<float, 4> {float(picture->colour->redF()), float(picture->colour->greenF()),
                float(picture->colour->blueF()), 1.0f};
        // A picture shown pixel for pixel, or a flat colour, on whole pixels
        // with square corners is composited in memory.
        item.inMemory = square && onPixels
                        && (picture->colour
                            || (!picture->shared && picture->pixels.width() == bounds.width()
                                && picture->pixels.height() == bounds.height()));
        m_items.push_back(item);
    }
    if (const auto* container = dynamic_cast<ScreenObjectContainer*>(&object)) {
        // A copy: a child's makeImage() may not change the list, but a copy
        // costs little and keeps the walk safe if it does.
        const std::vector<std::shared_ptr<ScreenObject>> children = container->children();
        for (const auto& child : children)
            layOut(*child, bounds, forced || invalid, context);
    }
}

ScreenRenderer::Picture* ScreenRenderer::pictureOf(ScreenObject& object)
{
    const auto found = m_pictures.find(&object);
    if (found == m_pictures.end())
        return nullptr;
    // A new object at the address of one that is gone has no picture yet.
    if (found->second->owner.lock().get() != &object) {
        m_pictures.erase(found);
        return nullptr;
    }
    return found->second.get();
}

void ScreenRenderer::store(ScreenObject& object, ScreenImage image)
{
    Picture* picture = pictureOf(object);
    if (!picture) {
        auto made = std::make_unique<Picture>();
        made->owner = object.weak_from_this();
        picture = made.get();
        m_pictures[&object] = std::move(made);
    }
    picture->generation = m_nextGeneration++;
    picture->shared = image.texture();
    picture->bottomUp = image.isBottomUp();
    picture->opaque = image.isOpaque();
    picture->colour = image.colour();
    if (picture->colour) {
        QImage texel(1, 1, QImage::Format_ARGB32_Premultiplied);
        texel.fill(*picture->colour);
        picture->pixels = std::move(texel);
    } else {
        picture->pixels = picture->shared ? QImage() : image.image();
    }
    if (!picture->hasPicture())
        picture->uploaded = GlTexture();
}

void ScreenRenderer::draw(QSize size)
{
    const auto started = std::chrono::steady_clock::now();
    // The last picture may still be held by the outputs (an encoder's
    // queue): the frame is drawn into another one of the pool then.
    m_haveFrame = false; // until the frame below is complete
    if (m_picture.isNull() || m_picture.size() != size || m_picture.isShared())
        m_picture = m_pool.acquire(size);
    // Nothing under the last flat colour or opaque picture that covers the
    // whole frame shows: the frame starts as that colour (else black) and is
    // drawn from there.
    std::size_t first = 0;
    std::array<float, 4> ground {0, 0, 0, 1};
    const QRectF whole(QPointF(0, 0), QSizeF(size));
    for (std::size_t i = m_items.size(); i-- > 0;) {
        if (!m_items[i].rect.contains(whole))
            continue;
        if (m_items[i].fill) {
            first = i + 1;
            ground = *m_items[i].fill;
            break;
        }
        if (m_items[i].opaque) {
            first = i;
            break;
        }
    }
    const bool inMemory = std::all_of(m_items.begin() + std::ptrdiff_t(first), m_items.end(),
                                      [](const DrawItem& item) { return item.inMemory; });
    if (inMemory) {
        composite(size, first, ground);
        m_timings.drawing += secondsSince(started);
    } else {
        drawWithGl(size, first, ground);
        const auto drawn = std::chrono::steady_clock::now();
        m_timings.drawing += std::chrono::duration<double>(drawn - started).count();
        m_readback.read(*m_target, pictureView());
        m_timings.readback += secondsSince(drawn);
    }
    m_haveFrame = true;
    ++m_framesDrawn;
}

ImageView ScreenRenderer::pictureView()
{
    return {m_picture.bits(), m_picture.width(), m_picture.height(), std::ptrdiff_t(m_picture.bytesPerLine())};
}

void ScreenRenderer::composite(QSize size, std::size_t first, const std::array<float, 4>& ground)
{
    // The frame's own bytes, as QImage's premultiplied ARGB32 lays them out
    // (B, G, R, A in memory): Qt's blending runs straight on them.
    QImage canvas(m_picture.bits(), size.width(), size.height(), qsizetype(m_picture.bytesPerLine()),
                  QImage::Format_ARGB32_Premultiplied);
    const auto unorm = [](float value) { return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)); };
    const bool covered = first < m_items.size() && !m_items[first].fill && m_items[first].opaque
                         && m_items[first].rect == QRectF(QPointF(0, 0), QSizeF(size));
    if (!covered)
        canvas.fill(qRgba(unorm(ground[0]), unorm(ground[1]), unorm(ground[2]), unorm(ground[3])));
    QPainter painter(&canvas);
    for (std::size_t i = first; i < m_items.size(); ++i) {
        const DrawItem& item = m_items[i];
        const QRect rect = item.rect.toRect();
        // An opaque picture or colour replaces what it covers; the others
        // go over it, premultiplied.
        if (item.fill || item.picture->colour) {
            painter.setCompositionMode(item.fill ? QPainter::CompositionMode_Source
                                                 : QPainter::CompositionMode_SourceOver);
            painter.fillRect(rect, *item.picture->colour);
            continue;
        }
        const QImage& pixels = item.picture->pixels;
        if (item.opaque) {
            copyOpaque(pixels, rect, pictureView());
            continue;
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(rect.topLeft(), pixels);
    }
}

void ScreenRenderer::copyOpaque(const QImage& pixels, const QRect& rect, ImageView frame)
{
    // Row by row, the fourth byte made 255 in the same pass: a frame's worth
    // of pixels costs one copy.
    const QRect onCanvas = rect.intersected(QRect(0, 0, frame.width, frame.height));
    if (onCanvas.isEmpty())
        return;
    const int left = onCanvas.left() - rect.left();
    const int width = onCanvas.width();
    for (int y = onCanvas.top(); y <= onCanvas.bottom(); ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(pixels.constScanLine(y - rect.top())) + left;
        auto* to = reinterpret_cast<uint32_t*>(frame.data + std::ptrdiff_t(y) * frame.stride) + onCanvas.left();
        for (int x = 0; x < width; ++x)
            to[x] = from[x] | 0xff000000u;
    }
}

void ScreenRenderer::drawWithGl(QSize size, std::size_t first, const std::array<float, 4>& ground)
{
    if (!m_target || m_target->width() != size.width() || m_target->height() != size.height()) {
        m_target.reset();
        m_target = std::make_unique<GlRenderTarget>(size.width(), size.height());
    }
    // Objects draw their own pictures on this context: undo what they may
    // have left switched on that would clip or mask the frame.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_target->clear(ground[0], ground[1], ground[2], ground[3]);
    bool blending = false;
    const auto blend = [&](bool on) {
        if (on != blending)
            applyBlend(on ? GlBlend::premultipliedOver : GlBlend::replace);
        blending = on;
    };
    applyBlend(GlBlend::replace);
    for (std::size_t i = first; i < m_items.size(); ++i) {
        const DrawItem& item = m_items[i];
        if (item.fill) {
            fill(item, size);
            continue;
        }
        // An opaque picture replaces what it covers: a software renderer
        // then writes its pixels without reading the frame's.
        blend(!item.opaque);
        m_shaders.draw(item.picture->texture(), {item.rect, size, item.cornerRadius, 1.0, item.bottomUp});
    }
    blend(false);
}

void ScreenRenderer::fill(const DrawItem& item, QSize size) const
{
    // The rectangle lies on whole pixels; GL counts rows from the bottom.
    const auto edge = [](double at, int limit) { return int(std::clamp(at, 0.0, double(limit))); };
    const int left = edge(item.rect.left(), size.width());
    const int right = edge(item.rect.right(), size.width());
    const int top = edge(item.rect.top(), size.height());
    const int bottom = edge(item.rect.bottom(), size.height());
    if (right <= left || bottom <= top)
        return;
    glEnable(GL_SCISSOR_TEST);
    glScissor(left, size.height() - bottom, right - left, bottom - top);
    glClearColor((*item.fill)[0], (*item.fill)[1], (*item.fill)[2], (*item.fill)[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

void ScreenRenderer::reportFailure(const char* what)
{
    if (m_reportedFailure)
        return;
    m_reportedFailure = true;
    std::printf("Olvo: a screen object could not draw its picture — %s\n", what);
    std::fflush(stdout);
}

void ScreenRenderer::dropPicturesOfGoneObjects()
{
    std::erase_if(m_pictures, [](const auto& entry) { return entry.second->owner.expired(); });
}

} // namespace olvo
