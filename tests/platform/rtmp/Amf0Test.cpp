#include "platform/rtmp/Amf0.h"

#include <gtest/gtest.h>

namespace olvo::rtmp_detail {
namespace {

TEST(Amf0, EncodesTheBytesServersExpect)
{
    // A connect command as an RTMP server reads it.
    AmfObject properties;
    properties.properties = {{"app", "live"}, {"fpad", false}};
    const QByteArray bytes = encodeAmf0({"connect", 1.0, AmfValue(properties), AmfNull{}});
    const QByteArray expected = QByteArray::fromHex("02" "0007" "636f6e6e656374"       // "connect"
                                                    "00" "3ff0000000000000"           // 1.0
                                                    "03" "0003" "617070" "02" "0004" "6c697665" // app: "live"
                                                    "0004" "66706164" "01" "00"       // fpad: false
                                                    "0000" "09"                      // object end
                                                    "05");                           // null
    EXPECT_EQ(bytes.toHex(), expected.toHex());
}

TEST(Amf0, ReadsBackWhatItWrites)
{
    AmfObject inner;
    inner.properties = {{"level", "error"}, {"code", "NetStream.Publish.BadName"}};
    AmfObject metadata;
    metadata.ecmaArray = true;
    metadata.properties = {{"width", 1920.0}, {"stereo", true}, {"nested", AmfValue(inner)}};
    const std::vector<AmfValue> values{"onStatus", 0.0, AmfNull{}, AmfValue(inner), AmfValue(metadata), AmfUndefined{},
        -2.5, QString(70000, QLatin1Char('x')) /* a long string */, QStringLiteral("ünï")};
    EXPECT_EQ(decodeAmf0(encodeAmf0(values)), values);
    EXPECT_EQ(AmfValue(inner).stringProperty("code"), "NetStream.Publish.BadName");
    EXPECT_EQ(AmfValue(inner).stringProperty("missing"), "");
}

TEST(Amf0, ReadsPastTypesItDoesNotKeep)
{
    // A strict array of two numbers and a date, then a string.
    const QByteArray bytes = QByteArray::fromHex("0a" "00000002" "00" "3ff0000000000000" "00" "4000000000000000"
                                                 "0b" "0000000000000000" "0000"
                                                 "02" "0002" "6f6b");
    const std::vector<AmfValue> values = decodeAmf0(bytes);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_TRUE(values[0].isNull());
    EXPECT_TRUE(values[1].isNull());
    ASSERT_TRUE(values[2].string());
    EXPECT_EQ(*values[2].string(), "ok");
}

TEST(Amf0, WhatAHugeMessageHoldsStaysSmall)
{
    // An object of 100,000 properties keeps its first ones; the values after
    // the ones asked for are not read at all (not even the broken one).
    AmfObject many;
    for (int i = 0; i < 100000; ++i)
        many.properties.emplace_back(QStringLiteral("p%1").arg(i), AmfValue(i));
    const QByteArray bytes = encodeAmf0({"_result", 1.0, AmfValue(many)}) + QByteArray(1 << 20, char(0x05)) + "\xff";
    const std::vector<AmfValue> values = decodeAmf0(bytes, 4);
    ASSERT_EQ(values.size(), 4u);
    ASSERT_TRUE(values[2].object());
    ASSERT_EQ(values[2].object()->properties.size(), std::size_t(kMaxAmfProperties));
    EXPECT_EQ(values[2].object()->properties.back().first, QStringLiteral("p%1").arg(kMaxAmfProperties - 1));
    EXPECT_TRUE(values[3].isNull());
    EXPECT_THROW(decodeAmf0(bytes), AmfFormatError);
}

TEST(Amf0, RefusesMalformedDataWithoutReadingPastIt)
{
    const QByteArray cases[] = {
        QByteArray::fromHex("00" "3ff0"),              // a number cut short
        QByteArray::fromHex("02" "0010" "6162"),       // a string longer than the data
        QByteArray::fromHex("03" "0001" "61" "02"),    // an object cut inside a value
        QByteArray::fromHex("0c" "ffffffff" "61"),     // a long string of 4 GB
        QByteArray::fromHex("11"),                     // an unknown marker
        QByteArray(100000, char(0x03)),                 // objects nested far too deep
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.left(16).toHex().toStdString());
        EXPECT_THROW(decodeAmf0(bytes), AmfFormatError);
    }
}

} // namespace
} // namespace olvo::rtmp_detail
