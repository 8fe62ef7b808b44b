/*
 * Draws texts and stickers into images on the CPU, uploads them as GL textures and keeps those in
 * a byte-limited cache. A request builds a key, looks it up, and on a miss goes through renderText
 * or renderSticker, makeTexture and store; textures() does the same for a run of items, with the
 * drawing spread over threads. The frame counter ties it together: beginFrame must run before a
 * frame's requests, because store evicts only entries last used in an earlier frame. The mutex
 * covers the cache and its counters, while uploads stay on the calling thread, which needs the GL
 * context.
 */
#include "engine/OverlayRenderer.h"

#include "document/TextOverlay.h"
#include "engine/DropShadow.h"
#include "engine/FontTable.h"
#include "engine/Theme.h"
#include "platform/gpu/GlTexture.h"
#include "platform/gpu/GpuError.h"

#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <new>
#include <utility>
#include <vector>

namespace olvo {

namespace {

Qt::Alignment alignmentOf(qint64 alignment)
{
    // Values outside 0…2 take the nearest end: -1 aligns left, 7 aligns right.
    switch (std::clamp<qint64>(alignment, 0, 2)) {
    case 0:
        return Qt::AlignLeft;
    case 1:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignRight;
    }
}

// A size rounded to whole pixels, halves away from zero, or an empty size
// when either side is not above 1 or would exceed `maxSide`.
QSize bitmapPixels(QSizeF size, int maxSide)
{
    // Written as a negated "greater than" so that a NaN side is refused too.
    if (!(size.width() > 1 && size.height() > 1))
        return {};
    // The half pixel matches the rounding below: with a limit of 8192, a side of 8192.4 passes and
    // becomes 8192, while 8192.5 would become 8193 and is refused. Testing before the conversion
    // also keeps huge values out of the int cast.
    if (!(size.width() < maxSide + 0.5 && size.height() < maxSide + 0.5))
        return {};
    const QSize pixels(int(std::lround(size.width())), int(std::lround(size.height())));
    return pixels.width() > 0 && pixels.height() > 0 ? pixels : QSize();
}

// The side of a sticker's bitmap at a scale.
int stickerPixels(double scale)
{
    // A scale of 0.5 gives 128, and 0.001 rounds to 0 and is raised to 1. Zero, negative, NaN and
    // scales from 1 up all give the full side.
    return scale > 0 && scale < 1 ? std::max(1, int(std::lround(OverlayRenderer::stickerSide * scale)))
                                  : OverlayRenderer::stickerSide;
}

// Runs make(i) for every i below `count` on the shared executor and the
// calling thread together, and returns once all have run. The calling
// thread takes its share, so the work ends even while the executor is busy
// with other things. `make` must not throw.
void sideBySide(std::size_t count, const std::function<void(std::size_t)>& make)
{
    struct State {
        std::mutex lock;
        std::condition_variable finishedAll;
        std::size_t next = 0;
        std::size_t finished = 0;
    };
    if (count == 0)
        return;
    // Shared ownership, because a queued helper may start after this function has returned and
    // still has to read the counters.
    const auto state = std::make_shared<State>();
    // A helper that starts after the last index was taken touches nothing
    // but the state.
    const auto run = [state, count, &make] {
        for (;;) {
            std::size_t index = 0;
            {
                // The lock covers only the taking of an index, so the calls to make overlap.
                const std::lock_guard guard(state->lock);
                if (state->next >= count)
                    return;
                index = state->next++;
            }
            make(index);
            const std::lock_guard guard(state->lock);
            if (++state->finished == count)
                state->finishedAll.notify_all();
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    // The calling thread counts as one worker: 5 items on an 8-thread pool start 4 helpers, and a
    // single item starts none. Both operands of min are at least 1, so the subtraction cannot
    // wrap.
    const std::size_t helpers = std::min(count, std::size_t(std::max(1, pool->maxThreadCount()))) - 1;
    for (std::size_t i = 0; i < helpers; ++i)
        pool->start(run);
    run();
    std::unique_lock guard(state->lock);
    // Waits for finished, not next: the last index may be taken while a helper is still inside
    // make, which is held by reference and must outlive that call.
    state->finishedAll.wait(guard, [&] { return state->finished == count; });
}

QImage transparentImage(QSize size)
{
    // A new QImage has uninitialised pixels, hence the fill; it is null when the memory cannot be
    // had.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

} // namespace

size_t qHash(const OverlayRenderer::CacheKey& key, size_t seed)
{
    // Hashing has_value as well lets a missing background and an empty string, which compare
    // unequal, contribute differently.
    return qHashMulti(seed, key.text, key.fontName, key.fontSize, key.colorHex, key.backgroundHex.has_value(),
                      key.backgroundHex.value_or(QString()), key.alignment, key.shadow, key.wrapWidth, key.scale);
}

OverlayRenderer::OverlayRenderer(int maxTextureSide, std::size_t cacheBytes)
    : m_maxSide(std::clamp(maxTextureSide, 1, maxBitmapSide))
    , m_budget(cacheBytes)
{
}

OverlayRenderer::~OverlayRenderer() = default;

double OverlayRenderer::wrapWidth(double renderWidth, double renderHeight)
{
    // Both 1920×1080 and 3840×2160 give 1728, so lines break alike at either size; 1080×1920 gives
    // 972. The lower bound of 1 avoids dividing by zero for an empty frame.
    return 0.9 * renderWidth * 1080 / std::max(1.0, std::min(renderWidth, renderHeight));
}

TextLayout OverlayRenderer::layout(const TextOverlay& text, double wrapWidth)
{
    TextLayout result;
    result.fontSize = text.fontSize * 3;
    result.string.text = text.text;
    result.string.font = fontForName(text.fontName, result.fontSize);
    result.string.color = colorFromHex(text.colorHex, 1);
    result.string.alignment = alignmentOf(text.alignment);
    const QSizeF size = suggestedTextSize(result.string, wrapWidth);
    result.bounds = QSizeF(std::ceil(size.width()), std::ceil(size.height()));

    const double size3 = result.fontSize;
    result.strength = text.shadow > 0 ? std::min(1.0, text.shadow) : 0.0;
    // For a fontSize of 20 and a shadow of 0.5, the size is 60, the blur (0.15 + 0.06) × 60 = 12.6
    // and the drop 1.8. The padding is then 1.2 × 14.4 = 17.28, or 21 with a background.
    result.shadowBlur = (0.3 * result.strength + 0.06) * size3;
    result.shadowDrop = 0.06 * size3 * result.strength;
    result.padding = text.backgroundHex ? 0.35 * size3 : std::max(12.0, 1.2 * (result.shadowBlur + result.shadowDrop));
    return result;
}

QImage OverlayRenderer::renderText(const TextOverlay& text, double wrapWidth, int maxSide, double scale)
{
    const TextLayout laidOut = layout(text, wrapWidth);
    // The unscaled size is tested first, so whether a text is drawn at all does not vary with the
    // scale: one 9000 pixels wide is refused even at 0.5.
    if (!(scale > 0) || bitmapPixels(laidOut.bitmapSize(), maxBitmapSide).isEmpty())
        return {};
    // The caller's limit applies to the scaled size: a text 6000 pixels wide passes a limit of
    // 4096 at 0.5, as 3000.
    const QSize pixels = bitmapPixels(laidOut.bitmapSize() * scale, std::min(maxSide, maxBitmapSide));
    if (pixels.isEmpty())
        return {};
    QImage image = transparentImage(pixels);
    if (image.isNull())
        return {};
    // In unscaled pixels, as the painters below carry the scale.
    const QRectF textRect(laidOut.padding, laidOut.padding, laidOut.bounds.width(), laidOut.bounds.height());

    // A text with a background gets no shadow; its box fills the whole bitmap, padding included.
    if (text.backgroundHex) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        QPainterPath box;
        box.setFillRule(Qt::WindingFill);
        const double radius = 0.25 * laidOut.fontSize;
        box.addRoundedRect(QRectF(QPointF(0, 0), laidOut.bitmapSize()), radius, radius);
        painter.fillPath(box, colorFromHex(*text.backgroundHex, 1));
        drawAttributedText(laidOut.string, textRect, painter);
        return image;
    }

    {
        // The inner scope ends this painter before the image is read and replaced for the shadow.
        QPainter painter(&image);
        painter.scale(scale, scale);
        drawAttributedText(laidOut.string, textRect, painter);
    }
    // Blur and drop are lengths and follow the scale; the third value depends on strength alone,
    // 0.65 at a strength of 0.5.
    if (laidOut.strength > 0.01)
        image = withDropShadow(image, {laidOut.shadowBlur * scale, laidOut.shadowDrop * scale,
                                       0.35 + 0.6 * laidOut.strength});
    return image;
}

QImage OverlayRenderer::renderSticker(const QString& imageName, double scale)
{
    AttributedText string{imageName, emojiFont(200), QColor(Qt::white), Qt::AlignHCenter};
    // The measured height centres the glyph vertically: 234 leaves 11 pixels above and below.
    const double height = std::ceil(suggestedTextSize(string, stickerSide).height());
    QImage image = transparentImage(QSize(stickerSide, stickerSide));
    {
        QPainter painter(&image);
        drawAttributedText(string, QRectF(0, (stickerSide - height) / 2, stickerSide, height), painter);
    }
    // Emoji glyphs are pictures of fixed sizes that a scaled painter places
    // and sizes a little differently; the full picture scaled down is the
    // same sticker.
    const int side = stickerPixels(scale);
    if (side == stickerSide)
        return image;
    return image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

OverlayRenderer::CacheKey OverlayRenderer::textKey(const TextOverlay& text, double wrap, double scale)
{
    return {text.text, text.fontName, text.fontSize, text.colorHex, text.backgroundHex,
            text.alignment, text.shadow, wrap, scale};
}

OverlayRenderer::CacheKey OverlayRenderer::stickerKey(const QString& imageName, double scale)
{
    // Stickers share the cache with texts. The wrap width is left at 0, so a change of render size
    // alone reuses the sticker.
    return {QStringLiteral("sticker:") + imageName, {}, 0, {}, std::nullopt, 0, 0, 0, scale};
}

std::shared_ptr<const GlTexture> OverlayRenderer::textTexture(const TextOverlay& text, double renderWidth,
                                                              double renderHeight, double scale)
{
    const double wrap = wrapWidth(renderWidth, renderHeight);
    const CacheKey key = textKey(text, wrap, scale);
    if (auto hit = cached(key))
        return hit;
    auto texture = makeTexture(renderText(text, wrap, m_maxSide, scale));
    if (texture)
        store(key, texture);
    return texture;
}

std::shared_ptr<const GlTexture> OverlayRenderer::stickerTexture(const QString& imageName, double scale)
{
    const CacheKey key = stickerKey(imageName, scale);
    if (auto hit = cached(key))
        return hit;
    // Tested before drawing, to spare rasterising a picture that makeTexture would refuse.
    auto texture = stickerPixels(scale) <= m_maxSide ? makeTexture(renderSticker(imageName, scale)) : nullptr;
    if (texture)
        store(key, texture);
    return texture;
}

// Works in three passes: look every item up and gather the misses, draw the misses in parallel,
// then upload them one after another on this thread. A slot left null means that item has no
// texture this time.
std::vector<std::shared_ptr<const GlTexture>> OverlayRenderer::textures(const std::vector<Item>& items,
                                                                       double renderWidth, double renderHeight,
                                                                       double scale)
{
    const double wrap = wrapWidth(renderWidth, renderHeight);
    std::vector<std::shared_ptr<const GlTexture>> made(items.size());
    // The looks the cache lacks, each once, with the items that show it.
    struct Missing {
        CacheKey key;
        const Item* item = nullptr;
        std::vector<std::size_t> shownBy;
        QImage image;
    };
    std::vector<Missing> missing;
    QHash<CacheKey, std::size_t> missingIndex;
    const bool stickersFit = stickerPixels(scale) <= m_maxSide;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (!item.text && !stickersFit)
            continue;
        CacheKey key = item.text ? textKey(*item.text, wrap, scale) : stickerKey(item.sticker, scale);
        if ((made[i] = cached(key)))
            continue;
        // For items A, B, A with nothing cached, missing holds two looks and A's shownBy is 0 and
        // 2.
        if (const auto known = missingIndex.constFind(key); known != missingIndex.cend()) {
            missing[*known].shownBy.push_back(i);
            continue;
        }
        // The size before the push is the new look's index, and the key has to be copied here
        // before the next line moves it.
        missingIndex.insert(key, missing.size());
        missing.push_back({std::move(key), &item, {i}, {}});
    }
    // Each call writes only its own element and the vector no longer grows, so no lock is needed.
    sideBySide(missing.size(), [&](std::size_t i) {
        Missing& look = missing[i];
        // An exception must not leave this function: the look would never be counted as finished.
        try {
            look.image = look.item->text ? renderText(*look.item->text, wrap, m_maxSide, scale)
                                         : renderSticker(look.item->sticker, scale);
        } catch (const std::bad_alloc&) {
            look.image = QImage(); // no texture this frame; the next one tries again
        }
    });
    for (Missing& look : missing) {
        // The exchange frees each bitmap right after its upload instead of holding them all until
        // the loop ends.
        const std::shared_ptr<const GlTexture> texture = makeTexture(std::exchange(look.image, QImage()));
        if (!texture)
            continue;
        // The cache may decline the texture; the items below get it either way.
        store(look.key, texture);
        for (const std::size_t i : look.shownBy)
            made[i] = texture;
    }
    return made;
}

void OverlayRenderer::beginFrame()
{
    const std::lock_guard guard(m_lock);
    // From here on, entries stamped with the previous number may be evicted.
    ++m_frame;
}

std::size_t OverlayRenderer::cachedCount() const
{
    const std::lock_guard guard(m_lock);
    return std::size_t(m_cache.size());
}

std::size_t OverlayRenderer::cachedBytes() const
{
    const std::lock_guard guard(m_lock);
    return m_bytes;
}

std::shared_ptr<const GlTexture> OverlayRenderer::cached(const CacheKey& key)
{
    const std::lock_guard guard(m_lock);
    const auto entry = m_cache.find(key);
    if (entry == m_cache.end())
        return nullptr;
    // Stamping a hit protects it from eviction for the rest of this frame.
    entry->frame = m_frame;
    return entry->texture;
}

void OverlayRenderer::store(const CacheKey& key, const std::shared_ptr<const GlTexture>& texture)
{
    // Four bytes per pixel: a full sticker counts 262144, so the default budget holds 1024 of
    // them.
    const std::size_t bytes = std::size_t(texture->width()) * std::size_t(texture->height()) * 4;
    const std::lock_guard guard(m_lock);
    if (const auto old = m_cache.find(key); old != m_cache.end()) {
        // Subtracted before the budget test, so a replaced entry is not counted twice.
        m_bytes -= old->bytes;
        m_cache.erase(old);
    }
    if (m_bytes + bytes > m_budget) {
        // Room is made from the textures no frame has drawn for the
        // longest; those of this frame stay.
        std::vector<std::pair<quint64, CacheKey>> older;
        for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it)
            if (it->frame < m_frame)
                older.emplace_back(it->frame, it.key());
        std::sort(older.begin(), older.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [frame, old] : older) {
            if (m_bytes + bytes <= m_budget)
                break;
            m_bytes -= m_cache.value(old).bytes;
            // Drops only the cache's reference; a caller still holding the texture keeps it alive.
            m_cache.remove(old);
        }
    }
    // A texture that does not fit beside this frame's is drawn uncached.
    if (m_bytes + bytes > m_budget)
        return;
    m_cache.insert(key, Entry{texture, bytes, m_frame});
    m_bytes += bytes;
}

std::shared_ptr<const GlTexture> OverlayRenderer::makeTexture(const QImage& image) const
{
    if (image.isNull() || image.width() > m_maxSide || image.height() > m_maxSide)
        return nullptr;
    // Named so that the pixels stay alive while fromBgra reads them through a raw pointer.
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    try {
        return std::make_shared<const GlTexture>(
            GlTexture::fromBgra({bgra.constBits(), bgra.width(), bgra.height(), bgra.bytesPerLine()}));
    } catch (const GpuError&) {
        // A failed upload becomes null, which callers neither cache nor treat as an error.
        return nullptr;
    }
}

} // namespace olvo
