// add_text, update_texts, style_texts and delete_texts on a studio model.
#include "ToolFixture.h"

#include "automation/ToolForms.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Json = McpJson::Json;
using ToolTextsTest = test::ToolFixture;

std::string idOf(const TextOverlay& text)
{
    return ToolForms::uuidText(text.id).toStdString();
}

TEST_F(ToolTextsTest, AddTextPutsATitleOnTheLowestFreeLane)
{
    loadClips({10});
    store().mutate([](Project& p) { p.textOverlays = {textItem(1, 3)}; });

    const Json result = call("add_text", {{"text", "Hello"}, {"start", 2}, {"end", 40}, {"color", "ff0000"},
                                          {"size", 500}, {"x", 0.2}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    EXPECT_EQ(lastSummary(), QString("Added text “Hello”"));
    const Json json = object(result);
    const TextOverlay& added = store().project().textOverlays.last();
    EXPECT_EQ(json, (Json{{"id", idOf(added)}}));
    EXPECT_EQ(added.text, "Hello");
    EXPECT_EQ(added.timelineRange, (TimeRange{2, 8}));
    EXPECT_EQ(added.lane, 1);
    EXPECT_EQ(added.colorHex, "#FF0000");
    EXPECT_EQ(added.fontSize, 200);
    EXPECT_EQ(added.fontName, "Helvetica-Bold");
    EXPECT_EQ(added.transform.position.base, (Point{0.2, 0}));
    EXPECT_FALSE(added.isCaption);
    EXPECT_TRUE(added.followsClips);
    EXPECT_EQ(added.shadow, 0.3);
    EXPECT_EQ(store().undoStack().size(), 2);
    EXPECT_TRUE(store().selection().isNone());
}

TEST_F(ToolTextsTest, AddTextRefusals)
{
    loadClips({10});
    struct Case {
        const char* name;
        Json arguments;
        QString message;
    };
    const Case cases[] = {
        {"no text", {{"start", 1}, {"end", 2}}, "text is required."},
        {"empty text", {{"text", ""}, {"start", 1}, {"end", 2}}, "text is required."},
        {"no start", {{"text", "a"}, {"end", 2}}, "start is required (seconds)."},
        {"no end", {{"text", "a"}, {"start", 1}}, "end is required (seconds)."},
        {"starts past the end", {{"text", "a"}, {"start", 12}, {"end", 14}}, "end must be after start."},
        {"unknown font", {{"text", "a"}, {"start", 1}, {"end", 2}, {"font", "Nope"}},
         "Unknown font Nope. Pick one from list_texts.fonts."},
        {"bad colour", {{"text", "a"}, {"start", 1}, {"end", 2}, {"color", "#gg8800"}},
         "Colours are #RRGGBB, got #gg8800."},
    };
    for (const Case& c : cases) {
        const Json result = call("add_text", c.arguments);
        EXPECT_TRUE(isError(result)) << c.name;
        EXPECT_EQ(text(result), c.message) << c.name;
    }
    EXPECT_TRUE(store().project().textOverlays.isEmpty());
    EXPECT_TRUE(store().undoStack().isEmpty());

    // An empty project has no time to put a text on.
    store().loadProject(Project::makeNew());
    EXPECT_EQ(text(call("add_text", {{"text", "a"}, {"start", 0}, {"end", 1}})), "end must be after start.");
}

TEST_F(ToolTextsTest, UpdateTextsChangesWordsTimingAndLayersInOneStep)
{
    loadClips({20});
    TextOverlay caption = textItem(2, 4, true);
    caption.captionSource = QStringLiteral("helo");
    const TextOverlay title = textItem(2, 4, false, 2);
    const TextOverlay other = textItem(10, 12, false, 1);
    store().mutate([&](Project& p) { p.textOverlays = {caption, title, other}; });
    const qsizetype steps = store().undoStack().size();
    const std::string unknown = ToolForms::uuidText(QUuid::createUuid()).toStdString();

    const Json result = call("update_texts",
                             {{"updates",
                               {{{"id", idOf(caption)}, {"text", "Hello"}, {"start", 5}},
                                {{"id", unknown}, {"text", "x"}},
                                {{"text", "no id"}},
                                {{"id", QString::fromStdString(idOf(title)).toLower().toStdString()}, {"end", 1},
                                 {"layer", 0}},
                                {{"id", idOf(other)}, {"end", "15"}, {"layer", 3}}}}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    EXPECT_EQ(text(result), QString::fromStdString("Updated 3 text(s). Not found: " + unknown + ", ?"));
    EXPECT_EQ(lastSummary(), "Updated 3 texts");
    EXPECT_EQ(store().undoStack().size(), steps + 1);

    const QList<TextOverlay>& texts = store().project().textOverlays;
    EXPECT_EQ(texts[0].text, "Hello");
    EXPECT_EQ(texts[0].captionSource, "Hello");
    EXPECT_EQ(texts[0].timelineRange, (TimeRange{5, 2})); // moved, same length
    EXPECT_EQ(texts[1].timelineRange, (TimeRange{2, 2})); // an end before the start changes nothing
    EXPECT_EQ(texts[1].captionSource, std::nullopt);
    EXPECT_EQ(texts[1].lane, 0);
    EXPECT_EQ(texts[2].timelineRange, (TimeRange{10, 5}));
    EXPECT_EQ(texts[2].lane, 1); // layer 3 is lane 2, closed up to lane 1
}

TEST_F(ToolTextsTest, UpdateTextsThatChangeNothingRecordNoStep)
{
    loadClips({20});
    const TextOverlay title = textItem(2, 4);
    store().mutate([&](Project& p) { p.textOverlays = {title}; });
    const qsizetype steps = store().undoStack().size();
    const Json result = call("update_texts", {{"updates", {{{"id", "nope"}}, {{"id", idOf(title)}, {"text", "Hello"}}}}});
    EXPECT_EQ(text(result), "Updated 1 text(s). Not found: nope");
    EXPECT_EQ(store().undoStack().size(), steps);
    EXPECT_EQ(text(call("update_texts", {{"updates", Json::array()}})), "updates is empty.");
    EXPECT_EQ(text(call("update_texts", {{"updates", {1, 2}}})), "updates is empty.");
}

TEST_F(ToolTextsTest, StyleTextsRestylesTheTarget)
{
    loadClips({20});
    const TextOverlay caption = textItem(0, 2, true);
    const TextOverlay title = textItem(1, 3);
    store().mutate([&](Project& p) { p.textOverlays = {caption, title}; });
    qsizetype steps = store().undoStack().size();

    Json result = call("style_texts", {{"target", "captions"}, {"color", "#00ff00"}, {"size", 40}});
    EXPECT_EQ(text(result), "Restyled 1 text(s).");
    EXPECT_EQ(lastSummary(), "Restyled 1 texts");
    EXPECT_EQ(store().project().textOverlays[0].colorHex, "#00FF00");
    EXPECT_EQ(store().project().textOverlays[1].colorHex, "#FFFFFF");
    EXPECT_EQ(store().undoStack().size(), ++steps);

    result = call("style_texts", {{"target", "titles"}, {"background", "000000"}});
    EXPECT_EQ(text(result), "Restyled 1 text(s).");
    EXPECT_EQ(store().project().textOverlays[1].backgroundHex, "#000000");
    EXPECT_EQ(store().project().textOverlays[0].backgroundHex, std::nullopt);

    result = call("style_texts", {{"target", {idOf(title), "junk"}}, {"shadow", 1}});
    EXPECT_EQ(text(result), "Restyled 1 text(s).");
    EXPECT_EQ(store().project().textOverlays[1].shadow, 1);

    result = call("style_texts", {{"target", "anything"}, {"scale", 2}});
    EXPECT_EQ(text(result), "Restyled 2 text(s).");
    steps = store().undoStack().size();

    // Nothing matched, a bad font: refused without a step.
    const Project before = store().project();
    result = call("style_texts", {{"target", {ToolForms::uuidText(QUuid::createUuid()).toStdString()}}, {"size", 9}});
    EXPECT_EQ(text(result), "No texts matched the target.");
    result = call("style_texts", {{"target", "all"}, {"size", 9}, {"font", "Nope"}});
    EXPECT_EQ(text(result), "Unknown font Nope. Pick one from list_texts.fonts.");
    // Styling with what the texts have already changes nothing.
    result = call("style_texts", {{"target", "all"}, {"scale", 2}});
    EXPECT_EQ(text(result), "Restyled 2 text(s).");
    EXPECT_EQ(store().project(), before);
    EXPECT_EQ(store().undoStack().size(), steps);
}

TEST_F(ToolTextsTest, DeleteTextsByIdOrEveryCaption)
{
    loadClips({20});
    const TextOverlay caption1 = textItem(0, 2, true);
    const TextOverlay caption2 = textItem(2, 4, true);
    const TextOverlay title = textItem(1, 3);
    store().mutate([&](Project& p) { p.textOverlays = {caption1, title, caption2}; });
    store().setSelection(Selection::text(title.id));
    const qsizetype steps = store().undoStack().size();

    Json result = call("delete_texts", {{"ids", {ToolForms::uuidText(QUuid::createUuid()).toStdString()}}});
    EXPECT_EQ(text(result), "Deleted 0 text(s).");
    EXPECT_EQ(store().undoStack().size(), steps); // nothing changed, nothing recorded
    EXPECT_EQ(store().selection(), Selection::text(title.id));

    result = call("delete_texts", {{"all_captions", true}});
    EXPECT_EQ(text(result), "Deleted 2 text(s).");
    EXPECT_EQ(lastSummary(), "Deleted 2 texts");
    ASSERT_EQ(store().project().textOverlays.size(), 1);
    EXPECT_EQ(store().project().textOverlays[0].id, title.id);
    EXPECT_TRUE(store().selection().isNone()); // a selected title is let go with all_captions
    EXPECT_EQ(store().undoStack().size(), steps + 1);

    store().setSelection(Selection::text(title.id));
    result = call("delete_texts", {{"ids", {QString::fromStdString(idOf(title)).toLower().toStdString()}}});
    EXPECT_EQ(text(result), "Deleted 1 text(s).");
    EXPECT_TRUE(store().selection().isNone());

    for (const Json& arguments : {Json::object(), Json{{"all_captions", false}}, Json{{"ids", "x"}},
                                  Json{{"ids", {"not an id"}}}})
        EXPECT_EQ(text(call("delete_texts", arguments)), "Pass ids or all_captions.") << arguments.dump();
}

TEST_F(ToolTextsTest, WordsLongerThanATextHoldsAreRefusedWithASentence)
{
    loadClips({10});
    const TextOverlay title = textItem(1, 3);
    store().mutate([&](Project& p) { p.textOverlays = {title}; });
    const Project before = store().project();
    const std::string full(std::size_t(TextOverlay::maxLength), 'w');
    const QString sentence = QStringLiteral("A text can have at most 5,000 characters; this one has 5,001.");

    const std::pair<const char*, Json> calls[] = {
        {"add_text", {{"text", full + "!"}, {"start", 1}, {"end", 2}}},
        // One update too long refuses the whole call, the others with it.
        {"update_texts", {{"updates", {{{"id", idOf(title)}, {"start", 4}}, {{"id", idOf(title)}, {"text", full + "?"}}}}}},
    };
    for (const auto& [tool, arguments] : calls) {
        const Json result = call(tool, arguments);
        EXPECT_TRUE(isError(result)) << tool;
        EXPECT_EQ(text(result), sentence) << tool;
        EXPECT_EQ(store().project(), before) << tool;
    }

    // Right at the limit the words are taken whole.
    call("update_texts", {{"updates", {{{"id", idOf(title)}, {"text", full}}}}});
    EXPECT_EQ(store().project().textOverlays[0].text, QString::fromStdString(full));
}

TEST_F(ToolTextsTest, CallsThatFailOrChangeNothingKeepTheRedoHistory)
{
    loadClips({10});
    const TextOverlay title = textItem(1, 3);
    store().mutate([&](Project& p) { p.textOverlays = {title}; });
    store().mutate([](Project& p) { p.name = QStringLiteral("Renamed"); });
    store().undo();
    const Project before = store().project();
    const std::string unknown = ToolForms::uuidText(QUuid::createUuid()).toStdString();

    const std::pair<const char*, Json> calls[] = {
        {"add_text", {{"text", "x"}, {"start", 1}, {"end", 2}, {"background", "#12345"}}},
        {"update_texts", {{"updates", {{{"id", unknown}, {"text", "x"}}}}}},
        {"update_texts", {{"updates", {{{"id", idOf(title)}, {"text", "Hello"}, {"layer", 1}}}}}},
        {"style_texts", {{"target", {unknown}}, {"size", 12}}},
        {"style_texts", {{"target", "titles"}, {"size", 32}}},
        {"style_texts", {{"target", "captions"}, {"size", 12}}},
        {"delete_texts", {{"ids", {unknown}}}},
        {"delete_texts", {{"all_captions", true}}},
    };
    for (const auto& [tool, arguments] : calls) {
        call(tool, arguments);
        EXPECT_EQ(store().project(), before) << tool << " " << arguments.dump();
        EXPECT_EQ(store().undoStack().size(), 1) << tool << " " << arguments.dump();
        EXPECT_EQ(store().redoStack().size(), 1) << tool << " " << arguments.dump();
    }
}

TEST_F(ToolTextsTest, TextToolsAreRefusedWithEditsOffAndUndoneStepByStep)
{
    loadClips({10});
    call("add_text", {{"text", "One"}, {"start", 1}, {"end", 2}});
    call("add_text", {{"text", "Two"}, {"start", 1}, {"end", 2}});
    plugins().setAllowsEdits(false);
    for (const char* tool : {"add_text", "update_texts", "style_texts", "delete_texts"})
        EXPECT_TRUE(isError(call(tool, {{"all_captions", true}, {"target", "all"}, {"size", 9}}))) << tool;
    EXPECT_EQ(store().project().textOverlays.size(), 2);

    plugins().setAllowsEdits(true);
    call("undo");
    ASSERT_EQ(store().project().textOverlays.size(), 1);
    EXPECT_EQ(store().project().textOverlays[0].text, "One");
    call("redo");
    EXPECT_EQ(store().project().textOverlays.size(), 2);
}

} // namespace
} // namespace olvo
