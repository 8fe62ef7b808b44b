#pragma once

// Drives the tool panels with the pointer under the offscreen platform, over
// an editing store of one of every kind of item.

#include "document/EditorStore.h"
#include "editor/panels/PanelSlider.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <memory>

namespace olvo::test {

inline void sendMouse(QWidget* widget, QEvent::Type type, QPoint at)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// The point of the slider's track where the knob stands for `value`.
inline QPoint pointFor(const PanelSlider& slider, double value)
{
    const double fraction = (value - slider.minimum()) / (slider.maximum() - slider.minimum());
    return slider.track()->pointAt(int(std::lround(fraction * PanelSliderTrack::kSteps)));
}

// Presses the slider's track at the first value, moves through the others and
// lets go at the last.
inline void dragSlider(PanelSlider& slider, std::initializer_list<double> values)
{
    PanelSliderTrack* track = slider.track();
    const double* first = values.begin();
    sendMouse(track, QEvent::MouseButtonPress, pointFor(slider, *first));
    for (const double* v = first + 1; v != values.end(); ++v)
        sendMouse(track, QEvent::MouseMove, pointFor(slider, *v));
    sendMouse(track, QEvent::MouseButtonRelease, pointFor(slider, *(values.end() - 1)));
}

// The value a drag to `value` writes: the nearest step the track can show.
inline double tolerance(const PanelSlider& slider)
{
    return (slider.maximum() - slider.minimum()) / 100;
}

// A project with a 5 s and a 4 s clip on the main track, an overlay from 1 s,
// an audio clip, a text from 2 s and a sticker from 3 s.
class PanelFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { applyStudioStyle(*qApp); }

    void SetUp() override
    {
        Project project = Project::makeNew();
        for (double start : {0.0, 5.0}) {
            VideoClip clip;
            clip.assetID = QStringLiteral("file:///media/clip%1.mp4").arg(start);
            clip.timelineRange = {start, start == 0 ? 5.0 : 4.0};
            project.videoClips.append(clip);
        }
        OverlayClip overlay;
        overlay.video.assetID = QStringLiteral("file:///media/overlay.mp4");
        overlay.video.timelineRange = {1, 2};
        project.overlays.append(overlay);
        AudioClip audio;
        audio.assetID = QStringLiteral("file:///media/song.m4a");
        audio.timelineRange = {0, 6};
        project.audioClips.append(audio);
        TextOverlay text;
        text.text = QStringLiteral("Hello");
        text.timelineRange = {2, 3};
        text.followsClips = false;
        project.textOverlays.append(text);
        StickerOverlay sticker;
        sticker.timelineRange = {3, 2};
        project.stickers.append(sticker);
        store = std::make_unique<EditorStore>(project);
    }

    const Project& project() const { return store->project(); }
    const VideoClip& firstClip() const { return project().videoClips[0]; }
    void selectFirstClip() { store->setSelection(Selection::videoClip(firstClip().id)); }

    // Shows a panel at a pane's width, laid out, on the panes' colour.
    template <typename Panel>
    std::unique_ptr<Panel> show(int width = 300)
    {
        auto panel = std::make_unique<Panel>(*store);
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, Theme::surface());
        panel->setPalette(palette);
        panel->resize(width, panel->sizeHint().height());
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        relayout(*panel);
        return panel;
    }

    static void relayout(QWidget& panel)
    {
        QApplication::processEvents();
        panel.resize(panel.width(), std::max(panel.heightForWidth(panel.width()), panel.sizeHint().height()));
        QApplication::processEvents();
    }

    std::unique_ptr<EditorStore> store;
};

} // namespace olvo::test
