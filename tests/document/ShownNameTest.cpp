#include "document/ShownName.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(ShownNameTest, LongNamesKeepTheirStartAndEndAroundAnEllipsis)
{
    struct Case {
        QString name;
        qsizetype maxLength;
        QString shown;
    };
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const Case cases[] = {
        {QStringLiteral("holiday.mp4"), 11, QStringLiteral("holiday.mp4")},
        {QStringLiteral("holiday.mp4"), 10, QStringLiteral("holid….mp4")},
        {QStringLiteral("abcdefghij"), 5, QStringLiteral("ab…ij")},
        {QString(), 5, QString()},
        // A character of two units is left out whole rather than cut.
        {QStringLiteral("a") + smile + QStringLiteral("bcdefgh"), 5, QStringLiteral("a…gh")},
        {QStringLiteral("abcdefg") + smile + QStringLiteral("b"), 6, QStringLiteral("abc…b")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shownName(c.name, c.maxLength), c.shown) << c.name.toStdString() << " " << c.maxLength;
}

TEST(ShownNameTest, AMegabyteNameBecomesAFewHundredCharacters)
{
    const QString name = QStringLiteral("start") + QString(1 << 20, u'x') + QStringLiteral("end.mov");
    const QString shown = shownName(name);
    EXPECT_EQ(shown.size(), shownNameLength);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("startxx")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("xxend.mov")));
    EXPECT_EQ(shown.count(QChar(0x2026)), 1);
}

} // namespace
} // namespace olvo
