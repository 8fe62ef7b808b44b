// The pieces every dock is built from: the dock frame, its buttons and
// rows, the source icons and the microphone level views, drawn offscreen
// and read back by pixel.
#include "DocksTestSupport.h"

#include "engine/Theme.h"
#include "live/docks/DockButton.h"
#include "live/docks/DockLook.h"
#include "live/docks/LiveDock.h"
#include "live/docks/MicLevelViews.h"
#include "live/docks/SourceIcon.h"
#include "streaming/session/AudioLevelMeter.h"
#include "support/Screenshot.h"

#include <QPainter>
#include <QSignalSpy>

#include <optional>

namespace olvo {
namespace {

// Each test starts from settings cleared under its own suite and test name, so values stored by
// one test do not reach another. The studio style is applied in the same step; the pixel checks
// below compare with Theme colours and count on it.
class DockFrameTest : public ::testing::Test {
protected:
    void SetUp() override { test::freshDockSettings(); }
};

// Renders the widget offscreen. ARGB32 holds colours without premultiplied alpha, so two grabs
// compare pixel by pixel. The tests index the image with widget coordinates, which holds at a
// device pixel ratio of 1.
QImage grabbed(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(DockFrameTest, TheHeaderShowsTheUpperCasedTitleAndTheDetailOnlyWhenThereIsOne)
{
    LiveDock dock(QStringLiteral("Scenes"));
    dock.resize(260, 120);
    // No test code deletes the button: mapTo(&dock) below needs the dock to be its ancestor, and a
    // Qt parent deletes its children.
    auto* button = new DockButton(QStringLiteral("plus"), QStringLiteral("New scene"));
    dock.addAction(button);
    // The dock has to be on screen before the visibility checks: isVisible() is false for a child
    // of a hidden window, so the hidden detail would pass for the wrong reason and the shown one
    // would fail.
    dock.show();
    EXPECT_EQ(dock.titleLabel()->text(), "SCENES");
    EXPECT_FALSE(dock.detail());
    EXPECT_FALSE(dock.detailLabel()->isVisible());
    // The buttons sit at the trailing edge, 10 in.
    EXPECT_EQ(button->mapTo(&dock, QPoint(button->width(), 0)).x(), dock.width() - 10);

    dock.setDetail(QStringLiteral("3"));
    EXPECT_EQ(dock.detail(), "3");
    EXPECT_TRUE(dock.detailLabel()->isVisible());
    EXPECT_TRUE(test::sameColour(test::textColour(dock.titleLabel()), Theme::secondaryText()));
    EXPECT_TRUE(test::sameColour(test::textColour(dock.detailLabel()), dockFaded(Theme::secondaryText(), 0.6)));
    // Only nullopt stands for "no detail"; the label then hides.
    dock.setDetail(std::nullopt);
    EXPECT_FALSE(dock.detailLabel()->isVisible());
}

TEST_F(DockFrameTest, ADisabledButtonKeepsItsTooltipDimsItsSymbolAndIgnoresClicks)
{
    DockButton button(QStringLiteral("minus"), QStringLiteral("Delete scene"));
    button.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    button.setEnabled(false);
    EXPECT_EQ(button.toolTip(), "Delete scene");
    // That is grey 158 at alpha 102. sameColour() compares alpha as well, so an opaque grey would
    // fail.
    EXPECT_TRUE(test::sameColour(button.symbolColour(), QColor::fromRgbF(0.62f, 0.62f, 0.62f, 0.4f)));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
    // Grabbed while still disabled, to be compared with the enabled look further down.
    const QImage dim = grabbed(button);

    button.setEnabled(true);
    // At 20 by 20, (10, 10) is the middle of the symbol and (10, 3) lies on the square above it.
    EXPECT_EQ(button.size(), QSize(20, 20));
    EXPECT_EQ(button.symbolColour(), Theme::white());
    const QImage bright = grabbed(button);
    // The square is the raised colour in a corner-free spot in both looks;
    // the symbol's middle is brighter once enabled.
    EXPECT_TRUE(test::sameColour(dim.pixelColor(10, 3), Theme::raised()));
    EXPECT_TRUE(test::sameColour(bright.pixelColor(10, 3), Theme::raised()));
    EXPECT_GT(bright.pixelColor(10, 10).lightness(), dim.pixelColor(10, 10).lightness() + 60);
    // A click in the far corner counts too: the whole square takes clicks, not just the symbol.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(DockFrameTest, ASelectedRowIsTintedAndBarredAndAnUnselectedOneShowsNeither)
{
    DockRow row;
    row.resize(200, 30);
    row.show();
    // The unselected look is the reference; the ground colour itself is not known here, so the
    // selected row is measured against this grab.
    const QImage plain = grabbed(row);
    row.setSelected(true);
    const QImage selected = grabbed(row);

    // Unselected: nothing drawn of its own (the ground shows through).
    EXPECT_EQ(plain.pixelColor(1, 15), plain.pixelColor(100, 15));
    EXPECT_EQ(plain.pixelColor(100, 15), plain.pixelColor(100, 2));
    // Selected: the 2-wide bar in the accent at the leading edge, 16 high
    // and centred; the accent at 16 % behind the rest of the row.
    EXPECT_TRUE(test::sameColour(selected.pixelColor(1, 15), Theme::accent(), 12));
    // In a 30-high row the centred 16-high bar runs from y 7 to 23. y 15 is inside it and y 4
    // above it, where the accent must not be solid.
    EXPECT_FALSE(test::sameColour(selected.pixelColor(1, 4), Theme::accent(), 40));
    EXPECT_NE(selected.pixelColor(100, 15), plain.pixelColor(100, 15));
    EXPECT_FALSE(test::sameColour(selected.pixelColor(100, 15), Theme::accent(), 60));
    // A neutral grey highlight would pass the two checks before this one, but its red and green
    // would be equal.
    EXPECT_GT(selected.pixelColor(100, 15).red(), selected.pixelColor(100, 15).green());
}

TEST_F(DockFrameTest, ADoubleClickWinsOverTheSingleClick)
{
    DockRow row;
    row.resize(200, 30);
    row.show();
    QSignalSpy single(&row, &DockRow::clicked);
    QSignalSpy twice(&row, &DockRow::doubleClicked);
    // The helper waits past the double-click interval before returning, so a single click that was
    // merely delayed would show up in the count below.
    test::doubleClickRow(&row);
    EXPECT_EQ(twice.count(), 1);
    EXPECT_EQ(single.count(), 0);
    test::clickRow(&row);
    EXPECT_EQ(single.count(), 1);
    EXPECT_EQ(twice.count(), 1);
    // A press that leaves the row before its release is no click.
    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(10, 60));
    // A single click is reported late, so the count means something only after the interval has
    // passed. The release at y 60 lies below the 30-high row.
    QTest::qWait(QApplication::doubleClickInterval() + 60);
    EXPECT_EQ(single.count(), 1);
}

QImage iconOf(const LiveSource& source)
{
    // Painted straight onto opaque black, without a widget: translucent fills then show up as
    // brightness, which the tests compare. The painter ends before the image is handed back, since
    // an image should not be copied while it is being painted on.
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintSourceIcon(painter, QRectF(0, 0, 40, 40), source);
    painter.end();
    return image;
}

LiveSource sourceOf(LiveSource::Kind kind, bool visible, std::optional<bool> verticalVisible, QString hex = {})
{
    LiveSource source;
    source.kind = kind;
    source.isVisible = visible;
    source.verticalVisible = verticalVisible;
    // Without a hex argument the string is null and colorHex keeps its default. Text that was
    // passed is stored as it is, readable or not, so the painter has to cope with it.
    if (!hex.isNull())
        source.colorHex = hex;
    return source;
}

TEST_F(DockFrameTest, AColourSourceDrawsItsSwatchWithOrWithoutTheHashAndWhiteWhenUnreadable)
{
    using K = LiveSource::Kind;
    // Green is the channel to watch for the edge: 0x29 is 41, and white at 25 % lifts it to about
    // 94, while red at 0xFD has hardly any room to rise.
    const QImage withHash = iconOf(sourceOf(K::color, true, {}, "#FD2959"));
    EXPECT_EQ(withHash, iconOf(sourceOf(K::color, true, {}, "FD2959")));
    EXPECT_TRUE(test::sameColour(withHash.pixelColor(20, 20), QColor(0xFD, 0x29, 0x59)));
    // The edge inside the shape: white at 25 % over the colour.
    EXPECT_GT(withHash.pixelColor(20, 0).green(), withHash.pixelColor(20, 20).green());
    // The last text is all hexadecimal digits, but nine of them, more than 32 bits hold; it has to
    // end up white like the others.
    for (const char* unreadable : {"nonsense", "", "#1FFFFFFFF"})
        EXPECT_TRUE(test::sameColour(iconOf(sourceOf(K::color, true, {}, unreadable)).pixelColor(20, 20), Qt::white))
            << unreadable;
    // Hidden or not, a swatch is a swatch.
    EXPECT_EQ(withHash, iconOf(sourceOf(K::color, false, false, "#FD2959")));
}

TEST_F(DockFrameTest, ATileIsActiveWhenShownHorizontallyOrMarkedShownVertically)
{
    using K = LiveSource::Kind;
    const QImage active = iconOf(sourceOf(K::camera, true, {}));
    const QImage inactive = iconOf(sourceOf(K::camera, false, false));
    // Guards the loop below: if both reference images were equal, its comparisons would prove
    // nothing.
    EXPECT_NE(active, inactive);
    // The active tile is filled more strongly.
    EXPECT_GT(active.pixelColor(6, 20).red(), inactive.pixelColor(6, 20).red());
    // The rule is visible, or vertical set to true. So {false, true} is active, while {false,
    // nullopt} is not: an unset vertical state counts as not shown.
    struct Case {
        bool visible;
        std::optional<bool> vertical;
        bool active;
    };
    for (const Case& c : {Case{false, true, true}, Case{true, false, true}, Case{false, std::nullopt, false},
                          Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.visible << " " << (c.vertical ? int(*c.vertical) : -1));
        EXPECT_EQ(iconOf(sourceOf(K::camera, c.visible, c.vertical)), c.active ? active : inactive);
    }
    // Each kind has its own tint.
    EXPECT_NE(iconOf(sourceOf(K::display, true, {})), iconOf(sourceOf(K::window, true, {})));
    EXPECT_NE(iconOf(sourceOf(K::text, true, {})), iconOf(sourceOf(K::faceEffects, true, {})));
}

TEST_F(DockFrameTest, TheLevelBarFillsAsFarAsTheLevelAndNotAtAllWhileMuted)
{
    // Declared before the bar, so it is destroyed after it. The bar follows the meter without
    // further calls from the test.
    live::AudioLevelMeter meter;
    MicLevelBar bar(meter);
    bar.resize(200, 4);
    bar.show();
    EXPECT_EQ(bar.shownFillWidth(), 0);
    meter.update(0.5); // level 0.3
    ASSERT_DOUBLE_EQ(meter.level(), 0.3);
    // 200 wide times level 0.3 gives 60. The target jumps at once, while the shown width has to be
    // waited for.
    EXPECT_DOUBLE_EQ(bar.targetFillWidth(), 60);
    // It eases to the new width within 0.08 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.shownFillWidth() == 60; }, 2000));
    QImage image = grabbed(bar);
    EXPECT_TRUE(test::sameColour(image.pixelColor(30, 2), Theme::green()));
    EXPECT_FALSE(test::sameColour(image.pixelColor(100, 2), Theme::green(), 40));

    // The meter gets no new value, so its level stays 0.3; the target falls to 0 through the mute
    // alone.
    bar.setMuted(true);
    EXPECT_EQ(bar.targetFillWidth(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.shownFillWidth() == 0; }, 2000));
    image = grabbed(bar);
    EXPECT_FALSE(test::sameColour(image.pixelColor(30, 2), Theme::green(), 40));
    EXPECT_EQ(image.pixelColor(30, 2), image.pixelColor(100, 2));
    test::saveScreenshot(bar, QStringLiteral("live-mic-level-bar-muted"));
}

TEST_F(DockFrameTest, TheMicrophoneSymbolFillsFromTheBottomAndShowsTheMuteInTheAccent)
{
    live::AudioLevelMeter meter;
    MicLevelIcon icon(meter, 24, Theme::green());
    icon.show();
    const int h = icon.height();
    // Silence: the outline in white, nothing filled.
    auto greenRows = [&] {
        // Grabs afresh on each call and counts the rows with at least one green pixel. The alpha
        // limit leaves out the faint pixels along smoothed edges.
        const QImage image = grabbed(icon);
        int rows = 0;
        for (int y = 0; y < h; ++y) {
            bool green = false;
            for (int x = 0; x < image.width(); ++x)
                green = green || (image.pixelColor(x, y).alpha() > 200 && test::sameColour(image.pixelColor(x, y), Theme::green(), 30));
            rows += green;
        }
        return rows;
    };
    EXPECT_EQ(icon.targetFill(), 0);
    EXPECT_EQ(greenRows(), 0);

    // A faint level shows at least 15 %; a loud one more; both from below.
    auto now = live::AudioLevelMeter::Clock::now();
    // The time is passed in, so the next update comes exactly 100 ms later by the meter's clock,
    // however long the waiting in between takes.
    meter.update(0.05, now); // level 0.03: fill 0.1755
    EXPECT_NEAR(icon.targetFill(), 0.15 + 0.85 * 0.03, 1e-9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon.shownFill() == icon.targetFill(); }, 2000));
    const int faint = greenRows();
    EXPECT_GT(faint, 0);
    const QImage faintImage = grabbed(icon);
    bool greenAtTop = false;
    // A fill of about 18 % from below stays clear of the row a quarter down from the top; a fill
    // from above would not.
    for (int x = 0; x < faintImage.width(); ++x)
        greenAtTop = greenAtTop || test::sameColour(faintImage.pixelColor(x, h / 4), Theme::green(), 30);
    EXPECT_FALSE(greenAtTop);
    // The level moves 60 % of the way up: 0.03 + 0.6 × 0.97 = 0.612. The fill becomes 0.15 + 0.85
    // × 0.612, about 0.67 against 0.1755 before. Asking for just double the rows leaves room for
    // the symbol's shape.
    meter.update(1.0, now + std::chrono::milliseconds(100)); // level 0.612
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon.shownFill() == icon.targetFill(); }, 2000));
    EXPECT_GT(greenRows(), faint * 2);

    // Grabbed without a wait: unlike the level, the mute has to show at once, with no green left
    // from the loud level.
    icon.setMuted(true);
    const QImage muted = grabbed(icon);
    int accent = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < muted.width(); ++x)
            accent += muted.pixelColor(x, y).alpha() > 200 && test::sameColour(muted.pixelColor(x, y), Theme::accent(), 30);
    EXPECT_GT(accent, 10);
    EXPECT_EQ(greenRows(), 0);
}

} // namespace
} // namespace olvo
