#pragma once

#include "platform/livekit/ScreenImage.h"

#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>

namespace olvo {

class GpuContext;
class ScreenObjectContainer;

// Space kept free around a screen object inside its container, in pixels.
struct LayoutMargins {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const LayoutMargins&, const LayoutMargins&) = default;
};

enum class VerticalAlignment { top, middle, bottom };
enum class HorizontalAlignment { left, center, right };

// Something drawn on a mixer's screen. Its screen lays it out inside its
// container: on each axis it takes its size, or, where the size is 0, all of
// the container that its margins leave, and sits at the alignment's side of
// that space, its margins away from the container's edges. Objects are
// created with make_shared and touched only on the screen actor.
//
// The picture: whenever the screen lays out an object whose layout was
// invalidated, or a child of an invalidated container, or one whose layout
// rectangle moved, it calls makeImage() on the screen actor with its GL
// context current and bounds() already set. A subclass draws its picture
// there (into an image, or into a texture of that context) and returns it,
// or returns none when nothing changed: the screen then goes on drawing the
// picture it last received (nothing before the first). The screen draws the
// picture over bounds(), its corners rounded by cornerRadius(), unless the
// object is hidden. An object that keeps GL objects of its own releases
// them on the screen actor (its context's thread).
class ScreenObject : public std::enable_shared_from_this<ScreenObject> {
public:
    ScreenObject();
    virtual ~ScreenObject();

    ScreenObject(const ScreenObject&) = delete;
    ScreenObject& operator=(const ScreenObject&) = delete;

    // Setting a different size, margins or alignment invalidates the layout.
    // Throw MixerError (invalidGeometry) for a negative or non-finite value.
    QSizeF size() const { return m_size; }
    void setSize(QSizeF size);
    const LayoutMargins& layoutMargins() const { return m_margins; }
    void setLayoutMargins(const LayoutMargins& margins);
    VerticalAlignment verticalAlignment() const { return m_verticalAlignment; }
    void setVerticalAlignment(VerticalAlignment alignment);
    HorizontalAlignment horizontalAlignment() const { return m_horizontalAlignment; }
    void setHorizontalAlignment(HorizontalAlignment alignment);

    // A hidden object is neither laid out nor drawn, nor is anything in it.
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

    // Marks the layout stale: the next composited frame asks the object (and,
    // for a container, everything in it) for a new picture.
    void invalidateLayout() { m_layoutInvalid = true; }
    bool isLayoutInvalid() const { return m_layoutInvalid; }

    // The rectangle the last layout gave the object, in screen pixels (origin
    // at the top left, y downwards); empty before its first layout.
    QRectF bounds() const { return m_bounds; }
    // The rectangle the object takes inside a container's `area`.
    QRectF frameIn(const QRectF& area) const;

    // The container holding the object, or null.
    ScreenObjectContainer* parent() const { return m_parent; }

protected:
    // See above. The default draws nothing new.
    virtual std::optional<ScreenImage> makeImage(GpuContext& context);

private:
    friend class ScreenObjectContainer;
    friend class ScreenRenderer;

    QSizeF m_size {0, 0};
    LayoutMargins m_margins;
    VerticalAlignment m_verticalAlignment = VerticalAlignment::top;
    HorizontalAlignment m_horizontalAlignment = HorizontalAlignment::left;
    bool m_visible = true;
    double m_cornerRadius = 0;
    bool m_layoutInvalid = true;
    QRectF m_bounds;
    ScreenObjectContainer* m_parent = nullptr;
};

} // namespace olvo
