/*
 * Checks the font catalogue and the lookup from a name and pixel size to a QFont. QFontInfo
 * reports the font Qt really picked, where QFont alone would only repeat the request, so the
 * family checks depend on the fonts installed on the machine running them. The size checks read
 * the QFont itself and need no particular font.
 */
#include "engine/FontTable.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include <limits>
#include <map>

namespace olvo {
namespace {

// The family a font resolves to, without the foundry fontconfig adds when two
// foundries offer the same family ("Nimbus Sans [urw]").
QString resolvedFamily(const QFont& font)
{
    QString family = QFontInfo(font).family();
    // indexOf gives -1 when there is no suffix, and the name is kept whole; "Nimbus Sans [urw]"
    // gives 11, leaving "Nimbus Sans".
    const qsizetype foundry = family.indexOf(QStringLiteral(" ["));
    return foundry < 0 ? family : family.left(foundry);
}

TEST(FontTableTest, CatalogueHasThirtyRowsInItsGroups)
{
    const QList<FontChoice>& choices = fontChoices();
    // Stops here on a wrong count, since front() and back() need a non-empty list.
    ASSERT_EQ(choices.size(), 30);
    EXPECT_EQ(choices.front().name, QStringLiteral("Helvetica-Bold"));
    EXPECT_EQ(choices.front().label, QStringLiteral("Classic"));
    EXPECT_EQ(choices.back().name, QStringLiteral("DINAlternate-Bold"));
    std::map<FontGroup, int> counts;
    for (const FontChoice& choice : choices)
        ++counts[choice.group];
    EXPECT_EQ(counts[FontGroup::sans], 9);
    EXPECT_EQ(counts[FontGroup::display], 6);
    EXPECT_EQ(counts[FontGroup::serif], 5);
    EXPECT_EQ(counts[FontGroup::hand], 7);
    EXPECT_EQ(counts[FontGroup::mono], 3);
    // No row may carry this value; the lookup inserts a zero when it is absent.
    EXPECT_EQ(counts[FontGroup::all], 0);
}

TEST(FontTableTest, EveryCatalogueFontDrawsWithItsInstalledFamily)
{
    for (const FontChoice& choice : fontChoices()) {
        // Ends the test at the first missing family, as Qt would silently substitute another.
        ASSERT_TRUE(QFontDatabase::hasFamily(choice.family)) << choice.family.toStdString();
        const QFont font = fontForName(choice.name, 60);
        const QFontInfo info(font);
        EXPECT_EQ(resolvedFamily(font), choice.family) << choice.name.toStdString();
        EXPECT_EQ(info.pixelSize(), 60) << choice.name.toStdString();
        EXPECT_EQ(info.italic(), choice.italic) << choice.name.toStdString();
    }
}

TEST(FontTableTest, OtherNamesUseAnInstalledFamilyOfThatNameOrTheFirstRow)
{
    EXPECT_EQ(resolvedFamily(fontForName(QStringLiteral("DejaVu Sans Mono"), 20)),
              QStringLiteral("DejaVu Sans Mono"));
    const QString first = fontChoices().front().family;
    EXPECT_EQ(resolvedFamily(fontForName(QStringLiteral("NoSuchFont-Bold"), 20)), first);
    EXPECT_EQ(resolvedFamily(fontForName(QString(), 20)), first);
    EXPECT_EQ(fontChoice(QStringLiteral("helvetica-bold")), nullptr); // names match exactly
}

TEST(FontTableTest, PixelSizesStayUsable)
{
    EXPECT_EQ(fontForName(QStringLiteral("Helvetica-Bold"), 0).pixelSize(), 1);
    EXPECT_EQ(fontForName(QStringLiteral("Helvetica-Bold"), -5).pixelSize(), 1);
    // NaN compares false with every number, so a plain range check can let it through.
    EXPECT_EQ(fontForName(QStringLiteral("Helvetica-Bold"), std::numeric_limits<double>::quiet_NaN()).pixelSize(),
              1);
    // 1e12 does not fit an int, so the limit has to apply before the conversion.
    EXPECT_EQ(fontForName(QStringLiteral("Helvetica-Bold"), 1e12).pixelSize(), 16384);
}

TEST(FontTableTest, GroupLabelsRoundTrip)
{
    // The list is written by hand: a new group is only covered once added here.
    for (FontGroup group :
         {FontGroup::all, FontGroup::sans, FontGroup::display, FontGroup::serif, FontGroup::hand, FontGroup::mono})
        EXPECT_EQ(fontGroupFromLabel(fontGroupLabel(group)), group);
    EXPECT_EQ(fontGroupLabel(FontGroup::display), QStringLiteral("Display"));
    EXPECT_EQ(fontGroupFromLabel(QStringLiteral("sans")), std::nullopt);
}

} // namespace
} // namespace olvo
