#include "editor/workspace/MomentsList.h"

#include "WorkspaceFixture.h"
#include "editor/workspace/EmptyHint.h"
#include "editor/workspace/MomentCard.h"
#include "engine/Theme.h"
#include "streaming/moments/SessionMoments.h"
#include "platform/media/MediaFixtures.h"

#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>

namespace olvo {
namespace {

Moment moment(double time, Moment::Origin origin = Moment::Origin::marked)
{
    Moment made;
    made.id = QUuid::createUuid();
    made.time = time;
    made.origin = origin;
    return made;
}

class MomentsListTest : public test::WorkspaceFixture {
protected:
    std::unique_ptr<MomentsList> makeList(int width = 280)
    {
        auto list = std::make_unique<MomentsList>(model->session());
        list->resize(width, 600);
        list->show();
        return list;
    }

    static void send(QWidget* widget, QEvent::Type type)
    {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
};

TEST_F(MomentsListTest, TheSessionsMomentsShowAndWithNoneTheHint)
{
    // The session's own list: empty until a stream marks something.
    ASSERT_TRUE(model->session().moments().isEmpty());
    auto list = makeList();
    ASSERT_NE(list->emptyHint(), nullptr);
    EXPECT_EQ(list->emptyHint()->symbol(), "bolt.badge.clock");
    EXPECT_EQ(list->emptyHint()->title(), "No moments yet");
    EXPECT_EQ(list->emptyHint()->detail(), "Press Ctrl+M while live to mark one.\nChat spikes mark themselves.");
    EXPECT_TRUE(list->cards().isEmpty());
}

TEST_F(MomentsListTest, CardsFillAGridOfAtLeastNinetySixPixelColumns)
{
    EXPECT_EQ(MomentsList::columnCount(95), 1);
    EXPECT_EQ(MomentsList::columnCount(200), 2);
    EXPECT_EQ(MomentsList::columnCount(320), 3);

    auto list = makeList(280); // 260 px inside the padding: two columns
    list->showMoments({moment(5), moment(3725, Moment::Origin::event), moment(90, Moment::Origin::chatSpike)},
                      std::nullopt, std::nullopt);
    QCoreApplication::processEvents();
    ASSERT_EQ(list->cards().size(), 3);
    EXPECT_EQ(list->emptyHint(), nullptr);
    const QRect first = list->cards()[0]->geometry();
    const QRect second = list->cards()[1]->geometry();
    const QRect third = list->cards()[2]->geometry();
    EXPECT_GE(first.width(), MomentsList::kMinimumCardWidth);
    EXPECT_EQ(first.top(), second.top());
    EXPECT_EQ(second.left() - first.right() - 1, MomentsList::kSpacing);
    EXPECT_EQ(third.left(), first.left());
    EXPECT_EQ(third.top() - first.bottom() - 1, MomentsList::kSpacing);
    EXPECT_EQ(first.left(), MomentsList::kPadding);
    // The picture area is 9 : 13 over the origin row.
    EXPECT_EQ(first.height(), list->cards()[0]->heightForWidth(first.width()));
    EXPECT_NEAR(first.height() - 20, first.width() * 13.0 / 9.0, 1);
}

TEST_F(MomentsListTest, ACardShowsItsTimeOriginAndWhetherItIsOpen)
{
    auto list = makeList();
    const Moment event = moment(3725, Moment::Origin::event);
    const Moment marked = moment(12);
    list->showMoments({marked, event}, std::nullopt, event.id);
    MomentCard* markedCard = list->cards()[0];
    MomentCard* eventCard = list->cards()[1];

    EXPECT_EQ(eventCard->moment().timeLabel(), "01:02:05");
    EXPECT_EQ(Moment::label(eventCard->moment().origin), "event");
    EXPECT_EQ(MomentCard::originColor(Moment::Origin::event), Theme::accent());
    EXPECT_EQ(MomentCard::originColor(Moment::Origin::marked), Theme::yellow());
    EXPECT_EQ(MomentCard::originColor(Moment::Origin::chatSpike), Theme::blue());
    EXPECT_TRUE(eventCard->isCurrent());
    EXPECT_FALSE(markedCard->isCurrent());
    // Before a stream has finished there is no picture to fetch.
    EXPECT_FALSE(markedCard->recording());
    EXPECT_TRUE(markedCard->thumbnail().isNull());
    EXPECT_EQ(MomentCard::waitingText(), "preview after\nthe stream");

    // The accent border is drawn along the open card's edge only.
    const QImage openImage = eventCard->grab().toImage();
    const QImage otherImage = markedCard->grab().toImage();
    const QPoint edge(0, openImage.height() / 2);
    EXPECT_GT(openImage.pixelColor(edge).red(), 150);
    EXPECT_LT(otherImage.pixelColor(edge).red(), 100);
}

TEST_F(MomentsListTest, AFinishedRecordingGivesEachCardItsFrame)
{
    test::CountingVideo spec;
    spec.seconds = 2;
    const QString recording = test::countingVideo(spec);
    ASSERT_FALSE(recording.isEmpty());
    auto list = makeList();
    list->showMoments({moment(1)}, QUrl::fromLocalFile(recording), std::nullopt);
    MomentCard* card = list->cards()[0];
    if (card->thumbnail().isNull())
        QSignalSpy(card, &MomentCard::thumbnailLoaded).wait(10000);
    EXPECT_FALSE(card->thumbnail().isNull());
}

TEST_F(MomentsListTest, AClickOpensTheMomentAndADoubleClickOpensItOnce)
{
    auto list = makeList();
    const Moment shown = moment(30);
    list->showMoments({shown}, std::nullopt, std::nullopt);
    QSignalSpy opened(list.get(), &MomentsList::openRequested);
    MomentCard* card = list->cards()[0];

    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first().value<Moment>(), shown);

    // What the window system sends for a double click: press, release, then
    // a second press announced as a double click, and its release.
    opened.clear();
    send(card, QEvent::MouseButtonPress);
    send(card, QEvent::MouseButtonRelease);
    send(card, QEvent::MouseButtonPress);
    send(card, QEvent::MouseButtonDblClick);
    send(card, QEvent::MouseButtonRelease);
    EXPECT_EQ(opened.size(), 1);

    // The test library's double click is its second click only.
    opened.clear();
    QTest::mouseClick(card, Qt::LeftButton);
    QTest::mouseDClick(card, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(MomentsListTest, TheContextMenuOpensAddsAndRemoves)
{
    auto list = makeList();
    const Moment shown = moment(30);
    list->showMoments({shown}, std::nullopt, std::nullopt);
    QSignalSpy opened(list.get(), &MomentsList::openRequested);
    QSignalSpy added(list.get(), &MomentsList::addToTimelineRequested);

    std::unique_ptr<QMenu> menu(list->cards()[0]->makeContextMenu(nullptr));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Open");
    EXPECT_EQ(actions[1]->text(), "Add to Timeline");
    EXPECT_EQ(actions[2]->text(), "Remove");

    actions[0]->trigger();
    actions[1]->trigger();
    EXPECT_EQ(opened.size(), 1);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first().first().value<Moment>(), shown);

    // Removing asks the session, whose list then stands for the grid again.
    QSignalSpy sessionChanged(&model->session(), &SessionMoments::momentsChanged);
    actions[2]->trigger();
    EXPECT_EQ(sessionChanged.size(), 1);
    EXPECT_NE(list->emptyHint(), nullptr);
    EXPECT_TRUE(list->cards().isEmpty());
}

} // namespace
} // namespace olvo
