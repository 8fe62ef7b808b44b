// The face-effects sheet, bound to a settings value as the Live workspace
// binds it to the live controller's.
#include "live/sheets/BeautySheet.h"

#include "live/sheets/SheetsTestSupport.h"
#include "support/Screenshot.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(BeautySheetTest, ValueTextRoundsHalvesAwayFromZero)
{
    struct Case {
        double strength;
        const char* text;
    } cases[] = {
        {0, "Off"}, {0.0099, "Off"}, {0.01, "1%"}, {0.02, "2%"}, {0.124, "12%"}, {0.125, "13%"}, {0.5, "50%"}, {1, "100%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BeautySheet::valueText(c.strength), QString::fromLatin1(c.text)) << c.strength;
}

class BeautySheetFixture : public ::testing::Test {
protected:
    void SetUp() override { test::studioLook(); }

    // Both functions work on the fixture's own members, so a test can change the value behind the
    // sheet's back and see what it writes. The camera question stays unset here.
    BeautySheet::Binding binding()
    {
        return {[this] { return settings; },
                [this](const BeautySettings& value) {
                    settings = value;
                    ++writes;
                }};
    }

    BeautySettings settings;
    // Counts calls of the setter, which shows up a redundant write even when it stores an equal
    // value.
    int writes = 0;
};

TEST_F(BeautySheetFixture, SlidersWriteThroughAtOnceAndTheButtonTurnsBothOff)
{
    BeautySheet sheet(binding());
    sheet.show();
    EXPECT_EQ(sheet.smoothingValue()->text(), QStringLiteral("Off"));
    EXPECT_EQ(sheet.whiteningValue()->text(), QStringLiteral("Off"));
    EXPECT_FALSE(sheet.turnOffButton()->isVisible()) << "both off: no button";
    EXPECT_EQ(writes, 0) << "showing writes nothing";
    EXPECT_GE(sheet.width(), 380);
    EXPECT_LE(sheet.width(), 420);
    EXPECT_GE(sheet.height(), 280);
    EXPECT_LE(sheet.height(), 340);

    // The strength is the slider position divided by sliderSteps, so a fiftieth of the range is
    // 0.02. That is above the 0.01 limit of isOn(), so the button appears.
    sheet.smoothingSlider()->setValue(BeautySheet::sliderSteps / 50); // 0.02
    EXPECT_DOUBLE_EQ(settings.smoothing, 0.02);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(sheet.smoothingValue()->text(), QStringLiteral("2%"));
    EXPECT_TRUE(sheet.turnOffButton()->isVisible());

    sheet.whiteningSlider()->setValue(BeautySheet::sliderSteps * 3 / 4);
    EXPECT_DOUBLE_EQ(settings.teethWhitening, 0.75);
    EXPECT_DOUBLE_EQ(settings.smoothing, 0.02) << "the other strength is kept";
    test::saveScreenshot(sheet, QStringLiteral("live-beauty-sheet"));

    // One click resets both strengths in a single write, making three in all with the two slider
    // moves. The sliders then jump to 0 in code, and that movement must not come back as further
    // writes.
    QTest::mouseClick(sheet.turnOffButton(), Qt::LeftButton);
    EXPECT_EQ(settings, (BeautySettings {0, 0}));
    EXPECT_EQ(sheet.smoothingSlider()->value(), 0);
    EXPECT_EQ(sheet.whiteningSlider()->value(), 0);
    EXPECT_EQ(sheet.smoothingValue()->text(), QStringLiteral("Off"));
    EXPECT_FALSE(sheet.turnOffButton()->isVisible());
    EXPECT_TRUE(sheet.isVisible()) << "the sheet stays open";
    EXPECT_EQ(writes, 3) << "one write per change, none echoed by the sliders";
}

TEST_F(BeautySheetFixture, OneHundredthAloneShowsOnePercentWithoutTheButtonAndDoneKeepsTheValues)
{
    // The text and the button use different limits: 0.01 already reads "1%", while isOn(0.01) is
    // still false, so there is nothing to turn off.
    settings = {0.01, 0};
    BeautySheet sheet(binding());
    sheet.show();
    EXPECT_EQ(sheet.smoothingValue()->text(), QStringLiteral("1%"));
    EXPECT_FALSE(sheet.turnOffButton()->isVisible());

    settings = {0.3, 0.6}; // changed elsewhere while the sheet is open
    // The binding has no change signal, so the sheet learns of an outside change through
    // refresh(). Moving the sliders to 0.3 and 0.6 there must not write the values back.
    sheet.refresh();
    EXPECT_EQ(sheet.whiteningValue()->text(), QStringLiteral("60%"));
    EXPECT_EQ(writes, 0);

    QTest::mouseClick(sheet.doneButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(settings, (BeautySettings {0.3, 0.6}));
}

// The sheet says when there is no camera picture to apply the effects to,
// and says nothing once there is one.
TEST_F(BeautySheetFixture, SaysWhenThereIsNoCameraToApplyTo)
{
    std::optional<QString> problem = QStringLiteral("No camera is connected, so there is no face to apply these to.");
    BeautySheet::Binding bound = binding();
    // Captured by reference, so the reset further down is what the next refresh() reads. The
    // variable is declared before the sheet and so outlives it.
    bound.cameraProblem = [&] { return problem; };
    BeautySheet sheet(bound);
    sheet.show();
    ASSERT_TRUE(sheet.cameraNote());
    EXPECT_TRUE(sheet.cameraNote()->isVisible());
    EXPECT_EQ(sheet.cameraNote()->text(), *problem);

    problem.reset();
    sheet.refresh();
    // The label still exists when there is nothing to say; it is hidden, not removed.
    EXPECT_FALSE(sheet.cameraNote()->isVisible());

    // Bound without that question: nothing is said.
    BeautySheet plain(binding());
    plain.show();
    EXPECT_FALSE(plain.cameraNote()->isVisible());
}

} // namespace
} // namespace olvo
