// The application's tool table: its rows as tools/list reports them, and a
// few tools called through the real endpoint over loopback HTTP.
#include "ToolFixture.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Json = McpJson::Json;

// Checks the tool table and several tools through the real endpoint over HTTP. The base SetUp runs
// first, then the server starts, and each test sends its calls with rpc() or httpCall(). One test
// compares tools/list with a local copy of the table; the others load a clip, call tools and
// compare the replies, and in places the store itself, with what the edit should have done.
class McpToolCatalogueTest : public test::ToolFixture {
protected:
    void SetUp() override
    {
        test::ToolFixture::SetUp();
        startServer();
    }
};

TEST_F(McpToolCatalogueTest, ListsTheToolsInTableOrderWithTheirFlags)
{
    struct Row {
        const char* name;
        const char* title;
        bool readOnly;
        bool destructive;
        std::vector<std::string> required;
    };
    // Order matters: rows are compared by position, and the checks after the loop use fixed
    // indexes. A tool inserted in the middle shifts those indexes, so they must be changed along
    // with the table.
    const Row rows[] = {
        {"get_project", "Get project", true, false, {}},
        {"list_texts", "List texts", true, false, {}},
        {"get_transcript", "Get transcript", true, false, {}},
        {"get_frame", "Get frame", true, false, {}},
        {"analyze_cuts", "Suggest cuts", true, false, {}},
        {"cut", "Cut ranges", false, true, {"ranges"}},
        {"split", "Split clip", false, false, {"time"}},
        {"trim_clip", "Trim clip", false, false, {"clip", "edge", "time"}},
        {"delete_clip", "Delete clip", false, true, {"clip"}},
        {"set_clip", "Set clip properties", false, false, {"clip"}},
        {"add_text", "Add text", false, false, {"text", "start", "end"}},
        {"update_texts", "Update texts", false, false, {"updates"}},
        {"style_texts", "Style texts", false, false, {"target"}},
        {"delete_texts", "Delete texts", false, true, {}},
        {"generate_captions", "Generate captions", false, false, {}},
        {"set_format", "Set format", false, false, {"ratio"}},
        {"seek", "Move playhead", true, false, {"time"}},
        {"undo", "Undo", false, false, {}},
        {"redo", "Redo", false, false, {}},
        {"list_projects", "List projects", true, false, {}},
        {"open_project", "Open project", false, false, {"id"}},
        {"save", "Save", false, false, {}},
    };
    const Json tools = rpc({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}})["result"]["tools"];
    // Stops the test on a mismatch, since the loop indexes both lists by the same number.
    ASSERT_EQ(tools.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const Json& tool = tools[i];
        EXPECT_EQ(tool["name"], row.name);
        EXPECT_EQ(tool["title"], row.title) << row.name;
        EXPECT_EQ(tool["annotations"]["readOnlyHint"], row.readOnly) << row.name;
        // There is no column for this flag because it is expected to equal readOnly in each row.
        EXPECT_EQ(tool["annotations"]["idempotentHint"], row.readOnly) << row.name;
        EXPECT_EQ(tool["annotations"]["destructiveHint"], row.destructive) << row.name;
        // Compared as lists, so the order of the names counts. Tools that require nothing must
        // still report an empty array.
        EXPECT_EQ(tool["inputSchema"]["required"].get<std::vector<std::string>>(), row.required) << row.name;
        EXPECT_FALSE(tool["description"].get<std::string>().empty()) << row.name;
        // Every required argument is one of the schema's properties.
        for (const std::string& name : row.required)
            EXPECT_TRUE(tool["inputSchema"]["properties"].contains(name)) << row.name << " " << name;
    }
    // These are get_project, list_projects and save, which take no arguments at all. Other rows
    // with an empty required list, such as get_transcript, still have optional ones.
    for (const size_t i : {0, 19, 21})
        EXPECT_TRUE(tools[i]["inputSchema"]["properties"].empty()) << tools[i]["name"];

    EXPECT_EQ(tools[15]["inputSchema"]["properties"]["ratio"]["enum"],
              Json::parse(R"(["9:16","1:1","16:9","4:5","3:4"])"));
    // Comparing the whole object also shows that no type is given, as the target may be a word or
    // a list of ids.
    EXPECT_EQ(tools[12]["inputSchema"]["properties"]["target"],
              Json::parse(R"({"description":"'captions' | 'titles' | 'all' | [ids]"})"));
    EXPECT_EQ(tools[5]["inputSchema"]["properties"]["ranges"]["items"]["required"], Json::parse(R"(["start","end"])"));
    // The same languages as for get_transcript below, but without a description; whole-object
    // equality would catch one being added.
    EXPECT_EQ(tools[4]["inputSchema"]["properties"]["language"], Json::parse(R"({"type":"string","enum":["en","it","es","fr","de"]})"));
    EXPECT_EQ(tools[2]["inputSchema"]["properties"]["language"],
              Json::parse(R"({"type":"string","enum":["en","it","es","fr","de"],"description":"Spoken language. Default: the one set in Captions."})"));
    EXPECT_EQ(tools[14]["inputSchema"]["properties"]["words_per_caption"],
              Json::parse(R"({"description":"1–5 or 'sentence'"})"));
}

TEST_F(McpToolCatalogueTest, ReadSplitAndUndoOverHttp)
{
    // Loads one clip of 6 seconds, and nothing has been edited yet, so can_undo starts out false.
    loadClips({6});
    Json project = Json::parse(text(httpCall("get_project")).toStdString());
    EXPECT_EQ(project["clips"].size(), 1u);
    EXPECT_EQ(project["can_undo"], false);

    Json result = httpCall("split", {{"time", 2.5}});
    EXPECT_EQ(result["isError"], false);
    EXPECT_EQ(text(result), "Split at 2.5 s.");
    project = Json::parse(text(httpCall("get_project")).toStdString());
    // Splitting at 2.5 leaves one clip from 0 to 2.5 and another from 2.5 to 6. The playhead moves
    // to the split as well.
    ASSERT_EQ(project["clips"].size(), 2u);
    EXPECT_EQ(project["clips"][1]["start"], 2.5);
    EXPECT_EQ(project["playhead"], 2.5);
    EXPECT_EQ(project["can_undo"], true);

    result = httpCall("undo");
    EXPECT_EQ(text(result), "Undid 1 step(s). Duration 6 s.");
    // Looks at the store directly, so the undo is confirmed in the project and not just in the
    // reply text.
    EXPECT_EQ(store().project().videoClips.size(), 1);

    // A refusal is a result with isError, not a protocol error.
    result = httpCall("split", {{"time", 0.01}});
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(text(result), "Nothing to split there (too close to a cut, or no clip).");
}

TEST_F(McpToolCatalogueTest, EditsOffOverHttp)
{
    loadClips({6});
    // From here on, the tools called that are marked readOnly in the table still work and the
    // others are refused.
    plugins().setAllowsEdits(false);
    Json result = httpCall("cut", {{"ranges", {{{"start", 1}, {"end", 2}}}}});
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(text(result),
              QString("Editing is turned off in Olvo Studio › Settings › Plugins. Ask the user to allow edits."));
    EXPECT_EQ(httpCall("get_project")["isError"], false);
    // Seek moves the playhead yet is marked readOnly, so it stays available.
    EXPECT_EQ(httpCall("seek", {{"time", 3}})["isError"], false);
    EXPECT_EQ(httpCall("list_projects")["isError"], false);
    // Save is refused although it is not marked destructive: what counts here is that it is not
    // readOnly.
    EXPECT_EQ(httpCall("save")["isError"], true);
    // Cutting from 1 to 2 would have left 5 seconds, so 6 shows that the refused call changed
    // nothing.
    EXPECT_DOUBLE_EQ(store().project().duration(), 6);
}

} // namespace
} // namespace olvo
