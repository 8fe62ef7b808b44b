// The readers of the desktop portal's answers, on values of every type a
// broken desktop was seen sending: each is refused with a CaptureError that
// names the type that came, never read as another; restore tokens are kept
// only when plain.
#include "platform/capture/ScreenCastReply.h"

#include "platform/capture/CaptureError.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

// A leaf of the value tree: the payload sits in the QVariant and the child list stays empty.
PortalValue basic(const char* signature, QVariant value)
{
    return {QString::fromLatin1(signature), std::move(value), {}};
}

// The counterpart of `basic`: the children carry the content and the QVariant stays invalid. The
// signature is taken as given and not checked against `items`, which is what lets the cases below
// build values whose stated type and content disagree.
PortalValue container(const char* signature, std::vector<PortalValue> items)
{
    return {QString::fromLatin1(signature), {}, std::move(items)};
}

// Builds the nesting D-Bus gives an `a{sv}`: each pair becomes a `{sv}` entry holding the key as
// `s` and a `v` that wraps the value once more. A reader therefore has to unwrap the variant
// before it sees the type under test.
PortalValue vardict(std::vector<std::pair<QString, PortalValue>> entries)
{
    PortalValue dict = container("a{sv}", {});
    for (auto& [key, value] : entries)
        dict.items.push_back(container("{sv}", {basic("s", key), container("v", {std::move(value)})}));
    return dict;
}

// One well-formed stream, so that a test which adds a bad value elsewhere can only be refused for
// that value.
PortalValue goodStreams(uint node)
{
    return container("a(ua{sv})",
        {container("(ua{sv})", {basic("u", node), vardict({{QStringLiteral("source_type"), basic("u", 1u)}})})});
}

// The detail of the CaptureError `read` throws; empty when it throws none.
template <typename Read>
QString refusal(Read read)
{
    // The kind is checked with EXPECT, which doesn't stop the function, so the detail still
    // reaches the caller. An error without a detail looks the same as no error, so the callers'
    // checks for a non-empty text demand both a throw and words. Exceptions of other types pass
    // through and fail the test.
    try {
        read();
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::captureFailed);
        return error.detail();
    }
    return {};
}

TEST(ScreenCastReply, StreamsOfAnotherTypeAreRefusedNamingTheType)
{
    struct Case {
        const char* signature;
        std::vector<PortalValue> items;
    };
    // Near misses of `a(ua{sv})`: a struct that starts with a string, a dictionary in place of an
    // array of structs, a struct without its properties, and a plain string with no items at all.
    const Case cases[] = {
        {"a(si)", {container("(si)", {basic("s", QStringLiteral("node")), basic("i", 42)})}},
        {"a{su}", {container("{su}", {basic("s", QStringLiteral("node")), basic("u", 42u)})}},
        {"a(u)", {container("(u)", {basic("u", 42u)})}},
        {"s", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        const PortalValue results = vardict({{QStringLiteral("streams"), container(c.signature, c.items)}});
        const QString detail = refusal([&] { ScreenCastReply::readStarted(results); });
        EXPECT_TRUE(detail.contains(QLatin1String(c.signature))) << detail.toStdString();
    }
    // A value that says it is of the right type but holds nothing of it.
    const PortalValue hollow = vardict({{QStringLiteral("streams"), container("a(ua{sv})", {container("(ua{sv})", {})})}});
    EXPECT_FALSE(refusal([&] { ScreenCastReply::readStarted(hollow); }).isEmpty());

    // The same path with a proper answer, showing that the refusals above come from the types and
    // not from the way the dictionary is built.
    const ScreenCastReply::Started started =
        ScreenCastReply::readStarted(vardict({{QStringLiteral("streams"), goodStreams(42)}}));
    EXPECT_EQ(started.stream.nodeId, 42u);
    EXPECT_EQ(started.stream.properties.value(QStringLiteral("source_type")).toUInt(), 1u);
}

TEST(ScreenCastReply, AnswersAndValuesOfAnotherTypeAreRefused)
{
    // In turn: a response code sent as a string, a response without its results, and results that
    // are a dictionary of strings instead of variants.
    const std::vector<PortalValue> responses[] = {
        {basic("s", QStringLiteral("0")), vardict({})},
        {basic("u", 0u)},
        {basic("u", 0u), container("a{ss}", {})},
    };
    for (const auto& arguments : responses)
        EXPECT_FALSE(refusal([&] { ScreenCastReply::readResponse(arguments, "starting to share"); }).isEmpty());
    EXPECT_FALSE(refusal([&] { ScreenCastReply::readRequestHandle({basic("s", QStringLiteral("/a"))}, "x"); }).isEmpty());
    EXPECT_FALSE(refusal([&] {
        ScreenCastReply::readSessionHandle(vardict({{QStringLiteral("session_handle"), basic("u", 5u)}}));
    }).isEmpty());
    // The source types are right here and the version is not: one property of a wrong type refuses
    // the whole answer.
    EXPECT_FALSE(refusal([&] {
        ScreenCastReply::readProperties({vardict({{QStringLiteral("AvailableSourceTypes"), basic("u", 3u)},
            {QStringLiteral("version"), basic("s", QStringLiteral("4"))}})});
    }).isEmpty());
    EXPECT_FALSE(refusal([&] {
        ScreenCastReply::readStarted(vardict({{QStringLiteral("streams"), goodStreams(1)},
            {QStringLiteral("restore_token"), basic("u", 7u)}}));
    }).isEmpty());
    // The type named in the text is cut and cleaned as any outside text.
    const QString detail = refusal([&] {
        ScreenCastReply::readStarted(vardict({{QStringLiteral("streams"),
            container(QString(QStringLiteral("a(\x1b[2J") + QString(500, QLatin1Char('s'))).toLatin1().constData(), {})}}));
    });
    EXPECT_LE(detail.size(), CaptureError::detailLimit);
    EXPECT_FALSE(detail.contains(QChar(0x1b)));

    const ScreenCastReply::Properties properties = ScreenCastReply::readProperties({vardict(
        {{QStringLiteral("AvailableSourceTypes"), basic("u", 3u)}, {QStringLiteral("AvailableCursorModes"), basic("u", 7u)},
            {QStringLiteral("version"), basic("u", 4u)}})});
    EXPECT_EQ(properties.sourceTypes, 3u);
    EXPECT_EQ(properties.cursorModes, 7u);
    EXPECT_EQ(properties.version, 4u);
}

TEST(ScreenCastReply, OnlyPlainRestoreTokensAreKept)
{
    struct Case {
        const char* name;
        QString token;
        bool kept;
    };
    // The two lengths around `tokenLimit` pin the bound as inclusive. The escape, line break,
    // space and accented cases are all short, so only their characters can have them dropped.
    const Case cases[] = {
        {"empty", QString(), false},
        {"a UUID", QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"), true},
        {"the longest kept", QString(ScreenCastReply::tokenLimit, QLatin1Char('t')), true},
        {"one longer", QString(ScreenCastReply::tokenLimit + 1, QLatin1Char('t')), false},
        {"16 megabytes", QString(16 << 20, QLatin1Char('t')), false},
        {"ESC", QStringLiteral("abc\x1b[2J"), false},
        {"CR LF", QStringLiteral("abc\r\n"), false},
        {"a space", QStringLiteral("abc def"), false},
        {"beyond ASCII", QStringLiteral("abc\u00e9"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenCastReply::keptRestoreToken(c.token).has_value(), c.kept);
        // A token that is not kept must not fail the start: `readStarted` still returns the
        // stream, with an empty token. That differs from a token of the wrong type, which the test
        // above expects to be refused.
        const ScreenCastReply::Started started = ScreenCastReply::readStarted(
            vardict({{QStringLiteral("streams"), goodStreams(1)}, {QStringLiteral("restore_token"), basic("s", c.token)}}));
        EXPECT_EQ(started.restoreToken, c.kept ? c.token : QString());
    }
}

} // namespace
} // namespace olvo
