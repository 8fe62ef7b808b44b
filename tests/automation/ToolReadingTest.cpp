// get_project and list_texts on a studio model, through the endpoint's
// tool call on the main thread.
#include "ToolFixture.h"

#include "automation/ToolForms.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Json = McpJson::Json;
using ToolReadingTest = test::ToolFixture;

TEST_F(ToolReadingTest, GetProjectReportsTheProjectAndItsMainTrack)
{
    Project project = loadClips({2, 3});
    store().mutate([](Project& p) {
        p.videoClips[1].speed = 2;
        p.videoClips[1].volume.base = 0.5;
        p.videoClips[1].isReversed = true;
        p.videoClips[1].filter = Filter{QStringLiteral("warm"), AnimatedNumber(0.8)};
        p.textOverlays = {test::ToolFixture::textItem(1, 2, true), test::ToolFixture::textItem(0, 1),
                          test::ToolFixture::textItem(2, 4, true)};
        StickerOverlay sticker;
        sticker.timelineRange = {1, 0.125};
        p.stickers.append(sticker);
        OverlayClip overlay;
        overlay.video.timelineRange = {0.5, 1.005};
        overlay.layer = 2;
        p.overlays.append(overlay);
    });
    store().setPlayhead(1.499);
    store().setSelection(Selection::videoClip(project.videoClips[0].id));

    const Json result = call("get_project");
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    const Json json = object(result);
    const Project& now = store().project();
    EXPECT_EQ(json["name"], "Tools");
    EXPECT_EQ(json["id"], ToolForms::uuidText(now.id).toStdString());
    EXPECT_EQ(json["format"], "9:16");
    EXPECT_EQ(json["render_size"], "1080x1920");
    EXPECT_EQ(json["duration"], 5);
    EXPECT_EQ(json["playhead"], 1.5);
    EXPECT_EQ(json["selection"], "clip " + ToolForms::uuidText(now.videoClips[0].id).toStdString());
    EXPECT_EQ(json["captions"], 2);
    EXPECT_EQ(json["titles"], 1);
    EXPECT_EQ(json["can_undo"], true);

    ASSERT_EQ(json["clips"].size(), 2u);
    const Json& plain = json["clips"][0];
    std::vector<std::string> members;
    for (const auto& [key, value] : plain.items())
        members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"end", "id", "index", "media", "source_start", "start"}));
    EXPECT_EQ(plain["media"], "clip.mp4");
    const Json& changed = json["clips"][1];
    EXPECT_EQ(changed["index"], 1);
    EXPECT_EQ(changed["start"], 2);
    EXPECT_EQ(changed["end"], 5);
    EXPECT_EQ(changed["speed"], 2);
    EXPECT_EQ(changed["volume"], 0.5);
    EXPECT_EQ(changed["reversed"], true);
    EXPECT_NE(changed["filter"].get<std::string>().find("\"warm\""), std::string::npos);

    ASSERT_EQ(json["overlays"].size(), 1u);
    EXPECT_EQ(json["overlays"][0]["start"], 0.5);
    EXPECT_EQ(json["overlays"][0]["end"], 1.5); // 1.505 lies just below the tie
    EXPECT_EQ(json["overlays"][0]["layer"], 2);
    ASSERT_EQ(json["stickers"].size(), 1u);
    EXPECT_EQ(json["stickers"][0]["end"], 1.12); // 1.125: a tie goes to the even digit
    EXPECT_TRUE(json["audio"].empty());
    EXPECT_EQ(lastSummary(), "Read project (2 clips)");

    // The text itself: compact, whole numbers without a fraction.
    EXPECT_NE(text(result).indexOf("\"duration\":5,"), -1);
    EXPECT_EQ(text(result).indexOf(u'\n'), -1);
}

TEST_F(ToolReadingTest, GetProjectAfterALoadCannotUndoAndSaysNoneSelected)
{
    loadClips({4});
    const Json json = object(call("get_project"));
    EXPECT_EQ(json["can_undo"], false);
    EXPECT_EQ(json["selection"], "none");
    EXPECT_EQ(lastSummary(), "Read project (1 clips)");
}

TEST_F(ToolReadingTest, GetProjectRunsWithEditsOff)
{
    loadClips({1});
    plugins().setAllowsEdits(false);
    EXPECT_FALSE(isError(call("get_project")));
    EXPECT_FALSE(isError(call("list_texts")));
}

TEST_F(ToolReadingTest, ListTextsFiltersByKindAndTimeAndSortsByStart)
{
    loadClips({10});
    const TextOverlay late = textItem(6, 8, false, 2, "late");
    const TextOverlay caption = textItem(1, 5, true, 0, "caption");
    const TextOverlay early = textItem(0, 1, false, 0, "early");
    const TextOverlay after = textItem(5, 7, true, 0, "after");
    store().mutate([&](Project& p) { p.textOverlays = {late, caption, early, after}; });

    struct Case {
        const char* name;
        Json arguments;
        std::vector<std::string> words;
        int count;
    };
    const Case cases[] = {
        {"all, by start", Json::object(), {"early", "caption", "after", "late"}, 4},
        {"captions", {{"kind", "captions"}}, {"caption", "after"}, 2},
        {"titles", {{"kind", "titles"}}, {"early", "late"}, 2},
        {"capital C means titles", {{"kind", "Captions"}}, {"early", "late"}, 2},
        {"from 5 leaves out a text ending at 5", {{"from", 5}}, {"after", "late"}, 2},
        {"to 5 leaves out a text starting at 5", {{"to", "5"}}, {"early", "caption"}, 2},
        {"limit 0 lists one", {{"limit", 0}}, {"early"}, 4},
        {"negative limit lists one", {{"limit", -3}}, {"early"}, 4},
        {"limit 2.9 lists two", {{"limit", 2.9}}, {"early", "caption"}, 4},
        {"a limit beyond 64 bits counts as absent", {{"limit", "1e300"}}, {"early", "caption", "after", "late"}, 4},
    };
    for (const Case& c : cases) {
        const Json json = object(call("list_texts", c.arguments));
        std::vector<std::string> words;
        for (const Json& item : json["texts"])
            words.push_back(item["text"]);
        EXPECT_EQ(words, c.words) << c.name;
        EXPECT_EQ(json["count"], c.count) << c.name;
        EXPECT_EQ(json.contains("truncated"), int(c.words.size()) < c.count) << c.name;
        EXPECT_EQ(json["fonts"].size(), 30u) << c.name;
    }

    const Json all = object(call("list_texts", {{"limit", 1}}));
    EXPECT_EQ(lastSummary(), "Read 1 texts");
    // The styles come from all matching texts, not only the listed ones.
    ASSERT_TRUE(all.contains("caption_style"));
    EXPECT_EQ(all["caption_style"]["font"], "Helvetica-Bold");
    EXPECT_EQ(all["caption_style"]["size"], 32);
    EXPECT_EQ(all["caption_style"]["shadow"], 0.3);
    EXPECT_EQ(all["caption_style"]["follows_clips"], true);
    EXPECT_FALSE(all["caption_style"].contains("background"));
    ASSERT_TRUE(all.contains("title_style"));
    EXPECT_FALSE(object(call("list_texts", {{"kind", "captions"}})).contains("title_style"));

    // Text items: titles say so, lane 0 has no layer, lane 2 is layer 3.
    const Json texts = object(call("list_texts"))["texts"];
    EXPECT_EQ(texts[0]["title"], true);
    EXPECT_FALSE(texts[0].contains("layer"));
    EXPECT_FALSE(texts[1].contains("title"));
    EXPECT_EQ(texts[3]["layer"], 3);
    EXPECT_EQ(texts[3]["id"], ToolForms::uuidText(late.id).toStdString());
    EXPECT_EQ(texts[3]["start"], 6);
    EXPECT_EQ(texts[3]["end"], 8);

    const Json fonts = all["fonts"];
    EXPECT_EQ(fonts[0], "Helvetica-Bold");
    EXPECT_EQ(fonts[29], "DINAlternate-Bold");
}

} // namespace
} // namespace olvo
