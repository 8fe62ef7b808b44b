// The audience rail: the health tiles in every phase, the chat feed's empty
// texts and rows, and following the newest message.
#include "live/rail/AudienceRail.h"

#include "live/rail/ChatFeed.h"
#include "engine/Theme.h"
#include "support/FreshSettings.h"
#include "support/Screenshot.h"
#include "ui/StudioStyle.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Phase = LiveController::Phase;

// The platform is fixed to Twitch, so tests vary just the author and the text.
ChatMessage message(const QString& author, const QString& text)
{
    return ChatMessage::received(StreamDestination::Platform::twitch, author, text);
}

// The rail is built on a real controller and shown, because the tests read visibility and laid-out
// sizes, which a hidden widget would not give. The controller is declared first and so outlives
// the rail that refers to it.
class AudienceRailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::clearSettingsOf(QStringLiteral("Olvo Audience Rail Tests"));
        // The style is applied to the application before the rail is built. The cast leaves it out
        // when the running application is not a widget application.
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            applyStudioStyle(*application);
        live = std::make_unique<LiveController>();
        rail = std::make_unique<AudienceRail>(*live);
        rail->resize(250, 420);
        rail->show();
        // Showing only queues part of the layout work; running the events here gives the tests
        // settled geometry.
        QCoreApplication::processEvents();
    }

    ChatFeed& feed() { return *rail->chatFeed(); }
    QScrollBar& scroll() { return *feed().list()->verticalScrollBar(); }
    // Collects the label texts in child order, which the row tests rely on: the author first, then
    // the message.
    static QStringList texts(QWidget* row)
    {
        QStringList shown;
        for (QLabel* label : row->findChildren<QLabel*>())
            shown.append(label->text());
        return shown;
    }

    std::unique_ptr<LiveController> live;
    std::unique_ptr<AudienceRail> rail;
};

TEST_F(AudienceRailTest, ThePaceTilesShowWhatReallyGoesOutAndWarnWhenAnOutputFallsBehind)
{
    using Output = LiveController::Output;
    using State = Output::State;
    // The bit rate is the same for each row, since the pace tiles depend on the state, the frame
    // rate, the drops and the flag.
    const auto output = [](const char* name, State state, double fps, int64_t dropped, bool behind) {
        Output row;
        row.id = QUuid::createUuid();
        row.name = QString::fromUtf8(name);
        row.state = state;
        row.kbps = 2500;
        row.fps = fps;
        row.droppedFrames = dropped;
        row.fallingBehind = behind;
        return row;
    };
    // `lost` is the controller's count of what the viewers lost: a picture
    // the mixer dropped once, and the outputs that left still in it.
    struct Case {
        const char* name;
        Phase phase;
        QList<Output> outputs;
        int64_t lost;
        const char* fps;
        const char* dropped;
        // An empty text stands for no warning: the label is then hidden and the frame rate is
        // green.
        const char* warning;
    };
    // The frame rate is the lowest among the live rows, rounded: 29.9 and 12.4 give 12, 20.2 and
    // 14.8 give 15. Connecting and failed rows are passed over, so "Gone" with its 0 fps neither
    // lowers the figure nor appears in the warning. The dropped tile shows `lost` as given, 2975,
    // where the three rows would add up to 541.
    const Case cases[] = {
        {"before going live", Phase::idle, {}, 0, "—", "—", ""},
        {"connecting", Phase::connecting, {output("Twitch", State::connecting(), 0, 0, false)}, 0, "—", "—", ""},
        {"keeping up; a row still connecting counts for nothing", Phase::live,
         {output("Twitch", State::live(), 29.6, 0, false), output("Kick", State::connecting(), 0, 0, false)}, 0, "30",
         "0", ""},
        {"the slowest output; the stream's count, not the rows' sum", Phase::live,
         {output("Twitch", State::live(), 29.9, 1, false), output("Custom", State::live(), 12.4, 40, true),
          output("Gone", State::failed(QStringLiteral("Disconnected")), 0, 500, true)},
         2975, "12", "2975",
         "Custom is falling behind: 12 of 30 fps reach the stream. Lower the quality or the frame rate, or close "
         "other apps."},
        {"two outputs behind", Phase::live,
         {output("Server A horiz", State::live(), 20.2, 30, true), output("Server B vert", State::live(), 14.8, 40, true)},
         70, "15", "70",
         "Server A horiz, Server B vert are falling behind: 15 of 30 fps reach the stream. Lower the quality or the "
         "frame rate, or close other apps."},
        {"stopping", Phase::stopping, {output("Custom", State::live(), 12.4, 40, true)}, 40, "—", "—", ""},
    };
    for (const Case& c : cases) {
        // The 30 is the frame rate aimed at, which the warning quotes as "of 30 fps".
        rail->setPace(c.phase, c.outputs, 30, c.lost);
        EXPECT_EQ(rail->fpsStat()->value(), QString::fromUtf8(c.fps)) << c.name;
        EXPECT_EQ(rail->droppedStat()->value(), QString::fromUtf8(c.dropped)) << c.name;
        EXPECT_EQ(rail->behindLabel()->text(), QString::fromUtf8(c.warning)) << c.name;
        // The first character is zero just when the expected text is empty. Visibility can be
        // checked because SetUp has shown the rail.
        EXPECT_EQ(rail->behindLabel()->isVisible(), *c.warning != 0) << c.name;
        // The colour is compared through the whole style sheet, so the tile has to use
        // railTextStyle unchanged. The dashes outside the live phase are green as well, even for
        // the stopping row that is behind.
        EXPECT_EQ(rail->fpsStat()->valueLabel()->styleSheet(),
                  railTextStyle(*c.warning ? Theme::amber() : Theme::green()))
            << c.name;
        if (*c.warning)
            test::saveScreenshot(*rail, QStringLiteral("live-audience-rail-behind"));
    }
}

TEST_F(AudienceRailTest, HealthTilesShowNumbersOnlyWhileLive)
{
    // Nothing has been set yet, so these are the texts the rail starts with on an idle controller.
    EXPECT_EQ(rail->elapsedStat()->value(), "—");
    EXPECT_EQ(rail->kbpsStat()->value(), "—");
    EXPECT_EQ(feed().emptyLabel()->text(),
              "Chat appears here once you're live, for destinations with a chat channel set.");
    struct Case {
        Phase phase;
        double elapsed;
        int kbps;
        const char* clock;
        const char* rate;
    } cases[] = {
        {Phase::idle, 0, 0, "—", "—"},
        {Phase::connecting, 12, 2500, "—", "—"},
        {Phase::stopping, 3723, 2500, "—", "—"},
        {Phase::live, 0, 0, "00:00", "0"},
        {Phase::live, 3723, 4512, "62:03", "4512"},
        {Phase::live, 4503.4, 12000, "75:03", "12000"},
        {Phase::live, 59.5, 1, "01:00", "1"},
    };
    for (const Case& c : cases) {
        // The phase decides before the numbers do: connecting with 12 s and 2500 kbps still shows
        // dashes, while live with zeros shows "00:00" and "0". Minutes run on past 59, so 3723 s
        // is 62 × 60 + 3 and reads 62:03. Seconds are rounded first, so 59.5 becomes 60 and
        // carries into 01:00.
        rail->setHealth(c.phase, c.elapsed, c.kbps);
        EXPECT_EQ(rail->elapsedStat()->value(), QString::fromUtf8(c.clock)) << c.elapsed;
        EXPECT_EQ(rail->kbpsStat()->value(), QString::fromUtf8(c.rate)) << c.kbps;
    }

    // The controller's phase reaches the tiles and the feed's empty text.
    live->setPhase(Phase::live);
    // The zeros are the controller's own figures. They replace the 59.5 s and 1 kbps that the last
    // case had put into the tiles by hand.
    EXPECT_EQ(rail->elapsedStat()->value(), "00:00");
    EXPECT_EQ(rail->kbpsStat()->value(), "0");
    EXPECT_EQ(feed().emptyLabel()->text(), "Waiting for chat…");
    // Stopping already counts as not live: the dashes and the first empty text come back before
    // the controller is idle.
    live->setPhase(Phase::stopping);
    EXPECT_EQ(rail->elapsedStat()->value(), "—");
    EXPECT_EQ(feed().emptyLabel()->text(),
              "Chat appears here once you're live, for destinations with a chat channel set.");
    test::saveScreenshot(*rail, QStringLiteral("live-audience-rail-idle"));
}

// A recording that runs on after its stream shows its own figures, not dashes.
TEST_F(AudienceRailTest, ARecordingThatRunsOnShowsItsFigures)
{
    // No phase is passed and the controller stays idle, so the figures have to fill the tiles by
    // themselves. They are rounded as in a stream: 3723.4 s gives 62:03 and 29.7 fps gives 30.
    LiveController::RecordingFigures figures;
    figures.elapsed = 3723.4;
    figures.kbps = 2210;
    figures.fps = 29.7;
    figures.droppedFrames = 12;
    rail->setRecordingFigures(figures);
    EXPECT_EQ(rail->elapsedStat()->value(), "62:03");
    EXPECT_EQ(rail->kbpsStat()->value(), "2210");
    EXPECT_EQ(rail->fpsStat()->value(), "30");
    EXPECT_EQ(rail->droppedStat()->value(), "12");
    EXPECT_FALSE(rail->behindLabel()->isVisible());
    test::saveScreenshot(*rail, QStringLiteral("live-audience-rail-recording"));
}

TEST_F(AudienceRailTest, PaneTitlesAreUpperCase)
{
    QStringList titles;
    for (PaneHeader* header : rail->findChildren<PaneHeader*>())
        titles.append(header->text());
    // The comparison also fixes the order of the panes, as the headers come in child order. text()
    // itself returns capitals, so the change is made in the stored text and not just in how it is
    // drawn.
    EXPECT_EQ(titles, QStringList({"STREAM HEALTH", "CHAT"}));
    EXPECT_EQ(PaneHeader(QStringLiteral("mIxEd Case")).text(), "MIXED CASE");
}

TEST_F(AudienceRailTest, RowsKeepTheAuthorWholeAndWrapTheText)
{
    // The phase of the controller picks the empty text expected at the end; setHealth below just
    // fills the tiles for the picture.
    live->setPhase(Phase::live);
    rail->setHealth(Phase::live, 754, 2480);
    const QString longText = QStringLiteral("this message is long enough that it has to wrap over several lines of "
                                            "the narrow rail, under itself and not under its author");
    rail->setChatMessages({message(QStringLiteral("averyveryverylongname_of_a_viewer"), QStringLiteral("hi")),
                           message(QStringLiteral("kim"), longText)});
    // Widths and heights are settled by the layout, which needs the events to run after the rows
    // were added.
    QCoreApplication::processEvents();
    EXPECT_FALSE(feed().emptyLabel()->isVisible());
    ASSERT_TRUE(feed().list()->isVisible());
    const QList<QWidget*> rows = feed().rows();
    ASSERT_EQ(rows.size(), 2);
    // This pins the label order that the indexes below depend on.
    EXPECT_EQ(texts(rows[0]), QStringList({"averyveryverylongname_of_a_viewer", "hi"}));
    const QList<QLabel*> second = rows[1]->findChildren<QLabel*>();
    ASSERT_EQ(second.size(), 2);
    QLabel* author = second[0];
    QLabel* text = second[1];
    // A width equal to the size hint means that the layout neither squeezed nor stretched the
    // name, so the message has to give way.
    EXPECT_EQ(author->width(), author->sizeHint().width()) << "the author keeps its natural width";
    EXPECT_GE(text->x(), author->x() + author->width()) << "the text stands beside the author";
    // Taller than two line spacings means that the text broke into more lines than two.
    EXPECT_GT(text->height(), 2 * text->fontMetrics().lineSpacing()) << "a long text wraps";
    QLabel* longAuthor = rows[0]->findChildren<QLabel*>()[0];
    EXPECT_EQ(longAuthor->width(), longAuthor->sizeHint().width()) << "a long name is not shortened";
    test::saveScreenshot(*rail, QStringLiteral("live-audience-rail-chat"));

    // An empty list brings the empty text back, in its live wording since the phase has not
    // changed.
    rail->setChatMessages({});
    EXPECT_TRUE(feed().emptyLabel()->isVisible());
    EXPECT_EQ(feed().emptyLabel()->text(), "Waiting for chat…");
    EXPECT_TRUE(feed().rows().isEmpty());
}

TEST_F(AudienceRailTest, ANewLastMessageScrollsToTheBottomAlsoWhenTheOldestFallsOut)
{
    QList<ChatMessage> messages;
    // Two hundred rows are far more than the 420 pixels of the rail can hold, so there is
    // something to scroll.
    for (int i = 0; i < 200; ++i)
        messages.append(message(QStringLiteral("viewer%1").arg(i), QStringLiteral("message number %1").arg(i)));
    rail->setChatMessages(messages);
    QCoreApplication::processEvents();
    // Without room to scroll, the value and the maximum would both be 0 and the checks below would
    // pass for nothing.
    ASSERT_GT(scroll().maximum(), 0);
    EXPECT_EQ(scroll().value(), scroll().maximum());
    // The row pointers are kept to find out later whether the same widgets are still in use.
    const QList<QWidget*> before = feed().rows();

    // Scrolled up by the user, then a full list: the oldest drops out.
    scroll().setValue(0);
    // One out and one in leaves the count at 200, so the feed cannot tell from the number of rows
    // that something new arrived; it has to look at the last message.
    messages.removeFirst();
    messages.append(message(QStringLiteral("late"), QStringLiteral("the newest")));
    rail->setChatMessages(messages);
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll().value(), scroll().maximum());
    const QList<QWidget*> after = feed().rows();
    ASSERT_EQ(after.size(), 200);
    EXPECT_EQ(texts(after.last()), QStringList({"late", "the newest"}));
    // The pointers are compared, not the texts: what was the second row is now the first and must
    // be the same widget. The row before it belonged to the dropped message.
    EXPECT_EQ(after.first(), before[1]) << "rows of messages still listed are kept";

    // The same last message (an older one gone) does not move the list.
    scroll().setValue(0);
    // Now the list shrinks to 199 while its last message stays the same, so a reader who has
    // scrolled up is left where they were.
    messages.removeFirst();
    rail->setChatMessages(messages);
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll().value(), 0);
    EXPECT_EQ(feed().rows().size(), 199);
}

} // namespace
} // namespace olvo
