#pragma once

// A canvas layer over a 400 × 400 pt video rectangle in a shown window, an
// editing store, a private override table, and pointer and trackpad events
// sent straight to the layer.

#include "document/EditorStore.h"
#include "editor/player/CanvasGestures.h"
#include "editor/player/CanvasInteractionLayer.h"
#include "engine/LiveTransformOverrides.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>

#include <memory>

namespace olvo::test {

class CanvasFixture : public testing::Test {
protected:
    static constexpr double W = 400;
    static constexpr double H = 400;

    void SetUp() override
    {
        Project project = Project::makeNew();
        store = std::make_unique<EditorStore>(project);
        store->setTextEditsApplyToAll(false);
        window = std::make_unique<QWidget>();
        window->resize(500, 500);
        layer = new CanvasInteractionLayer(*store, &overrides, window.get());
        layer->setVideoRect(QRectF(50, 50, W, H));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Items are put in place directly, outside the history.
    void setProject(const Project& project) { store->setProject(project); }

    static TextOverlay text(Point position, double start = 0, double duration = 5)
    {
        TextOverlay item;
        item.text = QStringLiteral("Hello");
        item.timelineRange = {start, duration};
        item.followsClips = false;
        item.transform.position.base = position;
        return item;
    }
    static StickerOverlay sticker(Point position, double scale = 1)
    {
        StickerOverlay item;
        item.timelineRange = {0, 5};
        item.transform.position.base = position;
        item.transform.scale.base = scale;
        return item;
    }
    static VideoClip clip(double duration = 5)
    {
        VideoClip item;
        item.assetID = QStringLiteral("file:///nowhere/clip.mp4");
        item.timelineRange = {0, duration};
        return item;
    }

    // The canvas point of a normalised position.
    static QPointF at(Point position) { return {W / 2 + position.x * W, H / 2 - position.y * H}; }

    void mouse(QEvent::Type type, QPointF canvasPoint, Qt::MouseButtons buttons)
    {
        const QPointF local = layer->toWidget(canvasPoint);
        QMouseEvent event(type, local, layer->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(layer, &event);
    }
    void press(QPointF p) { mouse(QEvent::MouseButtonPress, p, Qt::LeftButton); }
    void moveTo(QPointF p) { mouse(QEvent::MouseMove, p, Qt::LeftButton); }
    void release(QPointF p) { mouse(QEvent::MouseButtonRelease, p, Qt::NoButton); }
    void click(QPointF p)
    {
        press(p);
        release(p);
    }
    // A drag in a few steps, ending with the release.
    void drag(QPointF from, QPointF to, int steps = 4)
    {
        press(from);
        for (int i = 1; i <= steps; ++i)
            moveTo(from + (to - from) * (double(i) / steps));
        release(to);
    }

    void gesture(Qt::NativeGestureType type, QPointF canvasPoint, double value = 0)
    {
        const QPointF local = layer->toWidget(canvasPoint);
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, local, local,
                                  layer->mapToGlobal(local), value, QPointF());
        QApplication::sendEvent(layer, &event);
    }

    const TextOverlay& textAt(qsizetype index) const { return store->project().textOverlays.at(index); }
    qsizetype undoCount() const { return store->undoStack().size(); }

    LiveTransformOverrides overrides;
    std::unique_ptr<EditorStore> store;
    std::unique_ptr<QWidget> window;
    CanvasInteractionLayer* layer = nullptr;
};

} // namespace olvo::test
