/*
 * Exercises the small controls that the tool panels are built from, mostly by sending them mouse
 * and wheel events and then reading back what they show and report. The value controls get getter
 * and setter closures over the test's own variables, so the test plays the owner: a value changes
 * only if the control calls the setter. The choice and colour rows only report a click, and their
 * selection stays with the owner. Tests that aim at a pixel size the widget, show it and wait for
 * it to be exposed first, because the points are worked out from its geometry.
 */
#include "PanelTestSupport.h"
#include "editor/panels/DiamondStepSlider.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelColorRow.h"
#include "editor/panels/PanelFlow.h"
#include "editor/panels/PanelSlider.h"
#include "editor/workspace/KeyframeToggle.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <vector>

namespace olvo {
namespace {

using test::sendMouse;

// The text is the value times 100, rounded and not clamped to the range. The colour compares the
// value with the neutral one more finely than the text does: 0.002 still reads "0" but is already
// accented, while 0.0005 counts as neutral.
TEST(PanelSliderTest, TheValueTextAndItsColour)
{
    struct Case {
        double value;
        double neutral;
        QString text;
        QColor colour;
    };
    const QList<Case> cases{
        {0.0005, 0, "0", Theme::secondaryText()},
        {0.002, 0, "0", Theme::accent()},
        {0.25, 0, "25", Theme::accent()},
        {1, 1, "100", Theme::secondaryText()},
        {-0.4, 0, "-40", Theme::accent()},
        {7, 0, "700", Theme::accent()}, // outside the range: shown as it is
    };
    for (const Case& c : cases) {
        PanelSlider slider("Brightness", {[&] { return c.value; }, {}}, -1, 1, c.neutral);
        EXPECT_EQ(slider.valueText(), c.text) << c.value;
        EXPECT_EQ(slider.valueColour(), c.colour) << c.value;
    }
}

// Without a toggle there is no button at all, and setting a keyframe state on such a slider must
// not create one.
TEST(PanelSliderTest, TheKeyframeButtonShowsOnlyWithAToggle)
{
    PanelSlider bare("Zoom", {[] { return 1.0; }, {}}, 0.2, 4, 1);
    bare.setKeyframeState(true, true);
    EXPECT_EQ(bare.keyframeButton(), nullptr);

    int toggles = 0;
    PanelSlider slider("Zoom", {[] { return 1.0; }, {}}, 0.2, 4, 1);
    slider.setKeyframeToggle([&] { ++toggles; });
    KeyframeToggle* button = slider.keyframeButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(20, 20));

    struct Case {
        bool isKeyframed;
        bool hasKeyframeHere;
        QString name;
    };
    // The name depends only on whether a keyframe sits at the playhead: a value animated elsewhere
    // still offers to add one.
    for (const Case& c : QList<Case>{{false, false, "Add keyframe"}, {true, false, "Add keyframe"},
                                     {true, true, "Remove keyframe"}}) {
        slider.setKeyframeState(c.isKeyframed, c.hasKeyframeHere);
        EXPECT_EQ(button->isOnKeyframe(), c.hasKeyframeHere);
        EXPECT_EQ(button->isAnimated(), c.isKeyframed);
        EXPECT_EQ(button->accessibleName(), c.name);
    }
    // The helper's click asserts that the button is visible, so the slider has to be shown first.
    slider.show();
    test::click(button);
    EXPECT_EQ(toggles, 1);
}

TEST(PanelSliderTest, ADragIsOnePressToReleaseWithEveryStepWritten)
{
    double value = 0;
    QList<double> written;
    QList<bool> editing;
    // The setter stores into the variable that the getter reads, so the slider sees its own
    // writes. The range is 1 wide, which makes the helper's tolerance 0.01.
    PanelSlider slider("Brightness", {[&] { return value; }, [&](double v) {
                                          value = v;
                                          written.append(v);
                                      }},
                       -0.5, 0.5, 0);
    slider.setEditingChanged([&](bool started) { editing.append(started); });
    slider.resize(280, slider.sizeHint().height());
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));

    // Taken hold of on the knob: the press writes nothing, each move does.
    test::dragSlider(slider, {0, 0.1, 0.25});
    // One start and one end for the whole gesture, however many moves lie between them.
    EXPECT_EQ(editing, (QList<bool>{true, false}));
    // Two moves give two writes. The release repeats the last position and must not add a third.
    ASSERT_EQ(written.size(), 2);
    EXPECT_NEAR(written.first(), 0.1, test::tolerance(slider));
    EXPECT_NEAR(written.last(), 0.25, test::tolerance(slider));
    // The expected text comes from the value actually written, since the track's resolution can
    // leave it slightly off 0.25.
    EXPECT_EQ(slider.valueText(), QString::asprintf("%.0f", value * 100));

    // A move after the release is no drag.
    sendMouse(slider.track(), QEvent::MouseMove, test::pointFor(slider, -0.4));
    EXPECT_EQ(written.size(), 2);

    // A press on the track beside the knob moves it there at once.
    test::dragSlider(slider, {-0.3});
    // The list holds one position, so there is a press and a release at the same point with no
    // move between them, and just one write comes of it.
    ASSERT_EQ(written.size(), 3);
    EXPECT_NEAR(written.last(), -0.3, test::tolerance(slider));
}

// A press on the knob has to keep the distance between the pointer and the knob's middle. Without
// it, a click would round the value to a track position, and a drag from the edge would start with
// a jump.
TEST(PanelSliderTest, AStillClickOnTheKnobChangesNothingAndADragFromItsEdgeDoesNotJump)
{
    double value = 0.1234; // between the track's pixels
    QList<double> written;
    PanelSlider slider("Brightness", {[&] { return value; }, [&](double v) {
                                          value = v;
                                          written.append(v);
                                      }},
                       -0.5, 0.5, 0);
    slider.resize(280, slider.sizeHint().height());
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    PanelSliderTrack* track = slider.track();
    const QPoint knob = test::pointFor(slider, value);

    // Still clicks anywhere on the knob, with and without a move that stays
    // put: the value is left exactly as it was.
    for (int dx : {-4, 0, 3}) {
        const QPoint at = knob + QPoint(dx, 0);
        sendMouse(track, QEvent::MouseButtonPress, at);
        sendMouse(track, QEvent::MouseMove, at);
        sendMouse(track, QEvent::MouseButtonRelease, at);
    }
    // The streamed first element is evaluated only when the check fails, which is when the list
    // has one.
    EXPECT_TRUE(written.isEmpty()) << written.first();
    // Compared exactly: a write of the nearest track step would pass a tolerance but still alter
    // the project's value.
    EXPECT_EQ(value, 0.1234);

    // Taken 4 pixels right of its middle and moved 20 pixels: the knob
    // follows by 20, not by 24.
    const QPoint from = knob + QPoint(4, 0);
    sendMouse(track, QEvent::MouseButtonPress, from);
    sendMouse(track, QEvent::MouseMove, from + QPoint(20, 0));
    sendMouse(track, QEvent::MouseButtonRelease, from + QPoint(20, 0));
    ASSERT_EQ(written.size(), 1);
    // Compared in track steps, because a pixel position cannot reproduce the fractional starting
    // value. The grab offset of 4 must have dropped out.
    EXPECT_EQ(track->value(), track->stepAt(knob + QPoint(20, 0)));
}

// Three stops on a track; the release point is given as a fraction of it.
class DiamondStepSliderTest : public ::testing::Test {
protected:
    // Starts a case afresh: the index is set before the slider exists because the slider reads it
    // through its binding, and earlier commits are dropped. Assigning the new slider destroys the
    // previous one.
    void make(QStringList stops, int start)
    {
        index = start;
        commits.clear();
        slider = std::make_unique<DiamondStepSlider>("Lines", stops,
                                                     DiamondStepSlider::Binding{[this] { return index; },
                                                                                [this](int i) { index = i; }},
                                                     [this](int i) { commits.append(i); });
        slider->resize(220, slider->sizeHint().height());
        slider->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(slider.get()));
    }

    // Turns a fraction into a widget point, leaving the inset free at both ends as the slider
    // does. With three stops, 0, 0.5 and 1 are the stops themselves; fractions below 0 or above 1
    // give points beyond them.
    QPoint at(double fraction) const
    {
        const QRect track = slider->trackRect();
        const double length = track.width() - 2 * DiamondStepSlider::kInset;
        return {int(std::lround(track.x() + DiamondStepSlider::kInset + fraction * length)), track.center().y()};
    }

    // Pressed on the track at the first fraction, let go at the last (which
    // may lie beyond the track).
    void drag(std::initializer_list<double> fractions)
    {
        // The press is clamped so that it lands on the track. The loop then starts with the first
        // fraction again, so even a one-value drag includes a move. The list must not be empty.
        sendMouse(slider.get(), QEvent::MouseButtonPress, at(std::clamp(*fractions.begin(), 0.0, 1.0)));
        for (double f : fractions)
            sendMouse(slider.get(), QEvent::MouseMove, at(f));
        sendMouse(slider.get(), QEvent::MouseButtonRelease, at(*(fractions.end() - 1)));
    }

    // The slider's closures use the index and the commit list through the fixture. Declared last,
    // the slider is destroyed first, so they never outlive what they refer to.
    int index = 0;
    QList<int> commits;
    std::unique_ptr<DiamondStepSlider> slider;
};

TEST_F(DiamondStepSliderTest, AReleaseSettlesOnTheNearestStop)
{
    struct Case {
        double fraction;
        int stop;
    };
    // 0.25 × 2 = 0.5 rounds up; outside the track the ends hold.
    for (const Case& c : QList<Case>{{0.25, 1}, {0.24, 0}, {-0.3, 0}, {1.4, 2}, {0.8, 2}}) {
        make({"S", "M", "L"}, 0);
        // Passing 0.6 first previews the middle stop, so the result can only come from where the
        // release happens. For 0.8, 0.8 × 2 = 1.6 rounds to stop 2; for 0.24, 0.48 rounds back to
        // stop 0, where the slider began, and nothing is committed.
        drag({0.6, c.fraction});
        EXPECT_EQ(index, c.stop) << c.fraction;
        // As vectors: Qt's own comparison of two empty lists hands memcmp a null pointer.
        EXPECT_EQ(std::vector<int>(commits.cbegin(), commits.cend()),
                  c.stop == 0 ? std::vector<int>{} : std::vector<int>{c.stop})
            << c.fraction;
        // The drag position is optional and must be empty again after the release, or the slider
        // would go on showing a preview.
        EXPECT_FALSE(slider->dragFraction());
    }
    // A click without movement is a drag of length zero.
    make({"S", "M", "L"}, 0);
    // No move is sent here, so press and release alone have to choose the stop.
    sendMouse(slider.get(), QEvent::MouseButtonPress, at(0.8));
    sendMouse(slider.get(), QEvent::MouseButtonRelease, at(0.8));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(commits, QList<int>{2});
}

TEST_F(DiamondStepSliderTest, ADragPreviewsInTheHeaderAndCommitsOnlyANewStop)
{
    make({"S", "M", "L"}, 1);
    // The description receives the zero-based stop, so index 1 reads "2 lines".
    slider->setDescribe([](int i) { return QStringLiteral("%1 lines").arg(i + 1); });
    EXPECT_EQ(slider->headerValue(), "2 lines");

    sendMouse(slider.get(), QEvent::MouseButtonPress, at(0.5));
    // 0.9 × 2 = 1.8 rounds to stop 2, and the filled stops run from the first up to and including
    // it, which makes three.
    sendMouse(slider.get(), QEvent::MouseMove, at(0.9));
    EXPECT_EQ(slider->headerValue(), "3 lines") << "the header previews the stop";
    EXPECT_EQ(slider->filledStops(), 3);
    EXPECT_EQ(index, 1) << "the committed stop (and its label) waits for the release";
    sendMouse(slider.get(), QEvent::MouseMove, at(0.1));
    EXPECT_EQ(slider->filledStops(), 1);
    // 0.55 × 2 = 1.1 rounds to stop 1, the one the drag began with.
    sendMouse(slider.get(), QEvent::MouseMove, at(0.55));
    sendMouse(slider.get(), QEvent::MouseButtonRelease, at(0.55));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(commits.isEmpty()) << "it ended on the committed stop after passing the others";
    slider->grab(); // draws
}

TEST_F(DiamondStepSliderTest, OneStopAndStopsItCannotDrawAreSafe)
{
    make({"Only"}, 0);
    // A single stop leaves no gap to divide the track's length by, so its position is a case of
    // its own: the left inset.
    EXPECT_EQ(DiamondStepSlider::stopX(0, 1, 220), DiamondStepSlider::kInset);
    EXPECT_EQ(slider->currentFraction(), 0);
    drag({0.9});
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(commits.isEmpty());

    // No stops, and an index outside the stops: nothing drawn, nothing set.
    for (const auto& [stops, start] : QList<std::pair<QStringList, int>>{{{}, 0}, {{"S", "M"}, 5}, {{"S"}, -1}}) {
        // An index outside the stops is left as the owner set it: 5 of two stops stays 5 and is
        // not pulled back to 1, even after a drag.
        make(stops, start);
        EXPECT_FALSE(slider->isDrawable());
        EXPECT_EQ(slider->headerValue(), QString());
        // Grabbing runs the paint code, which must cope with having no valid stop. The picture
        // itself still exists because the widget has a size.
        EXPECT_FALSE(slider->grab().isNull());
        drag({0.7});
        EXPECT_EQ(index, start);
        EXPECT_TRUE(commits.isEmpty());
    }
}

TEST(PanelFlowTest, RowsFillGreedilyAndWrap)
{
    struct Case {
        QList<QSize> sizes;
        std::optional<int> width;
        QSize measured;
        QList<QPoint> places; // within bounds of the proposed width
    };
    // Row heights are those of the tallest child: in the first case 30 + 5 + 10 = 45, with the
    // third child at 30 + 5 = 35. A child that overruns does not widen the measured size, which
    // stays at the proposed 100. The open width gives 3 × 50 + 2 × 5 = 160.
    const QList<Case> cases{
        // 50 + 5 + 50 = 105 fits exactly; the third wraps.
        {{{50, 20}, {50, 30}, {50, 10}}, 105, {105, 45}, {{0, 0}, {55, 0}, {0, 35}}},
        // A child wider than the proposal sits alone and overruns it.
        {{{150, 20}}, 100, {100, 20}, {{0, 0}}},
        {{}, 100, {0, 0}, {}},
        // An open width: one row.
        {{{50, 20}, {50, 20}, {50, 20}}, std::nullopt, {160, 20}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PanelFlow::measure(c.sizes, c.width, 5), c.measured);
        // Placing needs bounds of a definite width, so an open width is only measured.
        if (!c.width)
            continue;
        QList<QPoint> placed;
        for (const QRect& rect : PanelFlow::place(c.sizes, QRect(0, 0, *c.width, 100), 5))
            placed.append(rect.topLeft());
        EXPECT_EQ(placed, c.places);
    }

    // As a widget's layout: the children land where `place` says.
    QWidget holder;
    auto* flow = new PanelFlow(5, &holder);
    QList<QWidget*> children;
    for (int i = 0; i < 3; ++i) {
        auto* child = new QWidget(&holder);
        child->setFixedSize(50, 20);
        flow->addWidget(child);
        children.append(child);
    }
    EXPECT_EQ(flow->heightForWidth(105), 45);
    holder.resize(105, 45);
    holder.show();
    // Lets any pending layout work run before the geometry is read.
    QApplication::processEvents();
    // Two children fill the first row, so the third starts at 20 + 5 = 25.
    EXPECT_EQ(children[2]->geometry(), QRect(0, 25, 50, 20));
}

// After blanks and a leading # are dropped, the length decides: eight characters carry alpha in
// the last byte, and otherwise the low 24 bits are the colour. "#FFF" is therefore 0x000FFF, or 0,
// 15, 255. A 0x prefix counts towards the length, so "0x00FF00" is read as 00 00 FF 00, which is
// blue with no opacity.
TEST(PanelColorRowTest, SwatchStringsAreReadAsTheyStand)
{
    struct Case {
        QString text;
        QColor colour;
    };
    const QList<Case> cases{
        {"#FF000080", QColor(255, 0, 0, 128)},
        {"  #00FF00 \n", QColor(0, 255, 0)},
        {"0000FF", QColor(0, 0, 255)},
        {"0X00FF", QColor(0, 0, 255)},
        {"0x00FF00", QColor(0, 0, 255, 0)}, // eight characters: RRGGBBAA
        {"#FFF", QColor(0, 15, 255)},        // a number, not a short form
        {"#1FF0000", QColor(255, 0, 0)},     // higher digits ignored
        {"white", QColor(0, 0, 0)},          // no digits: black
        {"#nothexxx", QColor(0, 0, 0, 0)},   // eight characters: transparent black
        {"#FFFFFFFFFFFFFFFFFF", QColor(255, 255, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panelSwatchColor(c.text).rgba(), c.colour.rgba()) << c.text.toStdString();
}

TEST(PanelColorRowTest, AClickReportsTheStringAndOnlyAnExactMatchIsRinged)
{
    QStringList clicked;
    // The selected string names the same red as the second swatch but in other letter case.
    // Strings are compared, not colours, so no swatch is ringed.
    PanelColorRow row({"#FFFFFF", "#ff0000", "#00FF00"}, "#FF0000", [&](const QString& c) { clicked.append(c); });
    row.resize(300, 28);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    for (QAbstractButton* swatch : row.swatches())
        EXPECT_FALSE(swatch->property("ringed").toBool()) << "letter case differs";
    row.setSelected("#ff0000");
    EXPECT_TRUE(row.swatches()[1]->property("ringed").toBool());
    test::click(row.swatches()[2]);
    EXPECT_EQ(clicked, QStringList{"#00FF00"});
    EXPECT_EQ(row.selected(), "#ff0000") << "the owner moves the ring";
}

TEST(PanelColorRowTest, AVerticalWheelScrollsTheStripSidewaysUntilItsEnd)
{
    QStringList colours;
    for (int i = 0; i < 24; ++i)
        colours.append(QString::asprintf("#%02X0000", i * 10));
    // The row has a parent so that a wheel event it does not use has somewhere to go, as in a
    // scrolling pane.
    QWidget pane;
    PanelColorRow row(colours, {}, {}, &pane);
    row.resize(200, 28);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QScrollBar* bar = row.horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the swatches are wider than the strip";

    // Sends a vertical wheel turn of 120 units per notch, positive being up, and returns whether
    // it was accepted. An event left unaccepted is what lets the pane around the strip scroll
    // instead.
    auto wheel = [&](int notches) {
        QWheelEvent event(QPointF(100, 14), row.mapToGlobal(QPointF(100, 14)), {}, QPoint(0, 120 * notches),
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(row.viewport(), &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(wheel(1)) << "at the start, wheel up is the pane's";
    EXPECT_TRUE(wheel(-1));
    EXPECT_GT(bar->value(), 0);
    // The assertion ends the test if a turn is refused before the end is reached; otherwise the
    // loop would never finish.
    while (bar->value() < bar->maximum())
        ASSERT_TRUE(wheel(-1));
    EXPECT_FALSE(wheel(-1)) << "at the end, wheel down is the pane's";
    EXPECT_TRUE(wheel(2));
    EXPECT_LT(bar->value(), bar->maximum());
}

TEST(PanelChoiceRowTest, ClicksAreReportedAndTheOwnerSelects)
{
    QList<int> clicks;
    QWidget holder;
    auto* chips = new PanelChipRow({{"In", {}}, {"Out", {}}}, 0, [&](int i) { clicks.append(i); }, &holder);
    // Tile clicks are recorded with 10 added, so one list shows both which row reported and in
    // what order: tile 2 becomes 12.
    auto* tiles = new PanelTileRow({{"Normal", "square"}, {"Screen", "sun.max"}, {"Multiply", "moon"}}, std::nullopt,
                                   [&](int i) { clicks.append(10 + i); }, &holder);
    auto* layout = new QVBoxLayout(&holder);
    layout->addWidget(chips);
    layout->addWidget(tiles);
    holder.resize(200, 200);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    test::click(chips->buttons()[1]);
    test::click(tiles->buttons()[2]);
    EXPECT_EQ(clicks, (QList<int>{1, 12}));
    // Neither click moves a selection, because the owner here only records them and never sets
    // one.
    EXPECT_EQ(chips->selected(), 0);
    EXPECT_EQ(tiles->selected(), std::nullopt);
    EXPECT_EQ(tiles->buttons()[0]->width(), 46);
    EXPECT_EQ(chips->buttons()[0]->height(), 24);
}

TEST(PanelActionButtonTest, DestructiveAndNormalLooks)
{
    int runs = 0;
    PanelActionButton normal("Reset all", "arrow.counterclockwise", false, [&] { ++runs; });
    PanelActionButton destructive("Clear all keyframes", "trash", true, [&] { ++runs; });
    EXPECT_EQ(normal.contentColour(), Theme::white());
    EXPECT_EQ(normal.fillColour(), Theme::accent());
    EXPECT_EQ(destructive.contentColour(), QColor::fromRgbF(1.0f, 0.4f, 0.4f));
    EXPECT_EQ(destructive.fillColour(), Theme::raised());

    normal.resize(240, 28);
    normal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&normal));
    // x = 4 lies inside the padding on the left, at half the button's height, so only the
    // horizontal position can make the click miss.
    QTest::mouseClick(&normal, Qt::LeftButton, {}, QPoint(4, 14));
    EXPECT_EQ(runs, 0) << "the 10 px padding takes no clicks";
    test::click(&normal);
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace olvo
