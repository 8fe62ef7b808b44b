// The desktop assistant's configuration: the snippet, and the merge of the
// server entry into the file the user chose.
#include "automation/DesktopAssistantConfig.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace olvo {
namespace {

using Json = nlohmann::json;

const QString added = QStringLiteral("Added. Quit and reopen Claude Desktop to connect.");

// Reads the file anew on each call, so a check sees what is on disk after the merge.
QByteArray contents(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void write(const QString& path, const QByteArray& bytes)
{
    // WriteOnly truncates, so nothing of an earlier case remains. The bytes are flushed and the
    // file closed when `file` goes out of scope, before a merge opens the same path.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// The expected entry names the running test program as the command. The list of name and value
// pairs becomes a JSON object, while the list holding one string becomes an array.
Json entry()
{
    return Json{{"command", QCoreApplication::applicationFilePath().toStdString()}, {"args", {"--mcp-stdio"}}};
}

TEST(DesktopAssistantConfig, TheSnippetHoldsOnlyTheServerEntry)
{
    const QString snippet = DesktopAssistantConfig::snippet();
    EXPECT_EQ(Json::parse(snippet.toStdString()), (Json{{"mcpServers", {{"olvo-studio", entry()}}}}));
    // Parsing hides layout and escapes, so the raw text is checked too: it spans several lines,
    // and the slashes of the path are not written as \/.
    EXPECT_TRUE(snippet.contains(u'\n'));
    EXPECT_FALSE(snippet.contains(QStringLiteral("\\/")));
    EXPECT_TRUE(DesktopAssistantConfig::defaultFolder().endsWith(QStringLiteral("/Claude")));
}

TEST(DesktopAssistantConfig, MergesTheEntryAndKeepsEverythingElse)
{
    const test::TempDir dir;
    const QString path = dir.filePath("claude_desktop_config.json");
    // The old entry has another command and no args, so the comparison below shows that it is
    // replaced whole, while `theme` and the `other` server survive.
    write(path, R"({"theme":"dark","mcpServers":{"other":{"command":"/bin/other"},"olvo-studio":{"command":"old"}}})");
    EXPECT_EQ(DesktopAssistantConfig::merge(path), added);
    const Json merged = Json::parse(contents(path).toStdString());
    EXPECT_EQ(merged, (Json{{"theme", "dark"},
                            {"mcpServers", {{"other", {{"command", "/bin/other"}}}, {"olvo-studio", entry()}}}}));
    EXPECT_FALSE(contents(path).contains("\\/"));
}

TEST(DesktopAssistantConfig, AMissingEmptyOrOddlyShapedFileGetsAFreshMember)
{
    const test::TempDir dir;
    // The bytes of the first case are not used, as its file is never written. In the last, the
    // list [1,2] is dropped and an object takes its place.
    const std::pair<const char*, QByteArray> cases[] = {
        {"missing", {}}, {"empty", ""}, {"servers not an object", R"({"mcpServers":[1,2]})"}};
    for (const auto& [name, bytes] : cases) {
        const QString path = dir.filePath(QString::fromLatin1(name) + ".json");
        if (QByteArray(name) != "missing")
            write(path, bytes);
        EXPECT_EQ(DesktopAssistantConfig::merge(path), added) << name;
        EXPECT_EQ(Json::parse(contents(path).toStdString()), (Json{{"mcpServers", {{"olvo-studio", entry()}}}})) << name;
    }
}

TEST(DesktopAssistantConfig, AFileThatIsNoConfigIsLeftAsItWas)
{
    const test::TempDir dir;
    // Only the start of the answer is compared, which is enough to tell JSON of the wrong shape
    // from text that could not be parsed.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString answerStart;
    };
    // The last case is balanced, valid JSON. Its 300 nested lists must be refused for their depth,
    // with the same opening as a syntax error and not the one a plain list gets.
    const Case cases[] = {
        {"a list", "[1, 2, 3]\n", QStringLiteral("That file isn't a Claude config \u2014 nothing was changed.")},
        {"a number", "42", QStringLiteral("That file isn't a Claude config \u2014 nothing was changed.")},
        {"not JSON", "{\"mcpServers\": ", QStringLiteral("Couldn't update the file \u2014 ")},
        {"too deep", QByteArray(300, '[') + QByteArray(300, ']'), QStringLiteral("Couldn't update the file \u2014 ")},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath("config.json");
        write(path, c.bytes);
        const QString answer = DesktopAssistantConfig::merge(path);
        EXPECT_TRUE(answer.startsWith(c.answerStart)) << c.name << ": " << answer.toStdString();
        // Compared byte for byte, so even rewriting the same JSON with other spacing would fail.
        EXPECT_EQ(contents(path), c.bytes) << c.name;
    }
}

TEST(DesktopAssistantConfig, AFileThatCannotBeReadIsNotReplaced)
{
    const test::TempDir dir;
    const QString path = dir.filePath("a-folder.json");
    // A folder exists at the path but can't be read as a file. Unlike a missing file, which gets a
    // fresh config, this must end in an error and leave the folder in place.
    ASSERT_TRUE(QDir().mkpath(path));
    const QString answer = DesktopAssistantConfig::merge(path);
    EXPECT_TRUE(answer.startsWith(QStringLiteral("Couldn't update the file \u2014 "))) << answer.toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
}

} // namespace
} // namespace olvo
