// The endpoint's request checks and answers that need no studio state.
#include "automation/McpProtocol.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(McpProtocol, LoopbackOrigins)
{
    const std::pair<const char*, bool> cases[] = {
        {"http://localhost", true},       {"https://localhost:3000", true}, {"http://127.0.0.1:6274", true},
        {"http://[::1]:8080", true},      {"app://localhost", true},        {"null", false},
        {"", false},                      {"http://example.com", false},    {"http://127.0.0.2", false},
        {"http://localhost.example.com", false}, {"localhost:3000", false}, {"http://[::2]", false},
    };
    for (const auto& [origin, loopback] : cases)
        EXPECT_EQ(McpProtocol::isLoopbackOrigin(QString::fromLatin1(origin)), loopback) << origin;
}

// Case and length both count, and an empty expected token matches nothing, not even another empty
// one.
TEST(McpProtocol, TokensMatchExactlyAndNeverWhenEmpty)
{
    EXPECT_TRUE(McpProtocol::tokensMatch("abc123", "abc123"));
    EXPECT_FALSE(McpProtocol::tokensMatch("ABC123", "abc123"));
    EXPECT_FALSE(McpProtocol::tokensMatch("abc12", "abc123"));
    EXPECT_FALSE(McpProtocol::tokensMatch("abc1234", "abc123"));
    EXPECT_FALSE(McpProtocol::tokensMatch("", "abc123"));
    EXPECT_FALSE(McpProtocol::tokensMatch("", ""));
    EXPECT_FALSE(McpProtocol::tokensMatch("anything", ""));
}

TEST(McpProtocol, AnEmptyTokenOpensNothing)
{
    // Offers the empty token in both the query and the header, against an equally empty configured
    // one. A plain equality test would let it in.
    HttpRequest request{.method = "POST", .path = "/mcp", .query = {{"token", ""}},
                        .headers = {{"authorization", "Bearer "}}, .body = "{}"};
    const auto refusal = McpProtocol::guard(request, QString());
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->status, 401);
}

TEST(McpProtocol, InstructionsAreThreeParagraphs)
{
    const QStringList paragraphs = McpProtocol::instructions.split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 3);
    EXPECT_TRUE(paragraphs[0].startsWith("You are connected to Olvo Studio"));
    // The escape takes exactly four hex digits, so this reads as an ellipsis followed by 0.5.
    EXPECT_TRUE(paragraphs[2].endsWith(QStringLiteral("(-0.5\u20260.5, y up).")));
    EXPECT_FALSE(McpProtocol::instructions.endsWith(u'\n'));
    EXPECT_EQ(McpProtocol::instructions.count(QChar(0x2192)), 4);
}

} // namespace
} // namespace olvo
