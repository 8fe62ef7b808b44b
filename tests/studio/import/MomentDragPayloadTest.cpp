#include "studio/import/MomentDragPayload.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(MomentDragPayloadTest, MadePayloadReadsBackAsTheSameMoment)
{
    Moment moment;
    moment.id = QUuid::createUuid();
    moment.time = 83.4;
    const QString payload = MomentDragPayload::make(moment);

    EXPECT_EQ(payload.size(), 48);
    EXPECT_TRUE(payload.startsWith(QStringLiteral("olvo-moment:")));
    EXPECT_EQ(payload.mid(12), payload.mid(12).toUpper()); // upper-case hexadecimal digits
    EXPECT_EQ(payload.mid(12), moment.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(MomentDragPayload::read(payload), moment.id);
}

TEST(MomentDragPayloadTest, TextsThatNameNoMoment)
{
    const QString uuid = QStringLiteral("1F2E3D4C-5B6A-4978-8877-665544332211");
    const QStringList texts{
        uuid,                                                  // a UUID without the prefix
        QStringLiteral("olvo-moment:"),                        // nothing after the prefix
        QStringLiteral("olvo-moment:not-a-uuid"),
        QStringLiteral("olvo-moment:{") + uuid + u'}',         // braces are not the canonical form
        QStringLiteral("olvo-moment:") + uuid + u' ',          // something after the id
        QStringLiteral(" olvo-moment:") + uuid,                // something before the prefix
        QStringLiteral("OLVO-MOMENT:") + uuid,                 // the prefix is exact
        QStringLiteral("olvo-moment:1F2E3D4C5B6A49788877665544332211"), // no hyphens
        QStringLiteral("olvo-moment:1F2E3D4C-5B6A-4978-8877-66554433221G"), // not hexadecimal
        QStringLiteral("olvo-moment:1F2E3D4C-5B6A-4978-8877-6655443322"),   // too short
        QString(),
    };
    for (const QString& text : texts)
        EXPECT_FALSE(MomentDragPayload::read(text).has_value()) << text.toStdString();
}

TEST(MomentDragPayloadTest, LowerCaseDigitsStillNameTheMoment)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(MomentDragPayload::read(QStringLiteral("olvo-moment:") + id.toString(QUuid::WithoutBraces).toLower()), id);
}

TEST(MomentDragPayloadTest, ReadingSeveralKeepsTheirOrderAndSkipsTheRest)
{
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const QList<QUuid> ids = MomentDragPayload::readAll({
        MomentDragPayload::make(first),
        QStringLiteral("hello"),
        QStringLiteral("olvo-moment:garbage"),
        MomentDragPayload::make(second),
    });
    EXPECT_EQ(ids, (QList<QUuid>{first, second}));
    EXPECT_TRUE(MomentDragPayload::readAll({QStringLiteral("olvo-moment:x")}).isEmpty());
}

} // namespace
} // namespace olvo
