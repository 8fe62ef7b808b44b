#include "editor/workspace/MomentsList.h"

#include "WorkspaceFixture.h"
#include "editor/workspace/EmptyHint.h"
#include "editor/workspace/MomentCard.h"
#include "engine/ThumbnailCache.h"
#include "engine/Theme.h"
#include "streaming/moments/SessionMoments.h"
#include "platform/media/MediaFixtures.h"
#include "support/Screenshot.h"

#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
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

// A long session: cards exist only for the rows in view and a margin, so
// only they ask for a picture; scrolling makes the cards it reaches, and a
// new moment or opening a card keeps the cards and the place scrolled to.
TEST_F(MomentsListTest, ManyMomentsMakeCardsOnlyNearTheViewAndKeepTheirPlace)
{
    test::CountingVideo spec;
    spec.size = QSize(48, 48);
    spec.seconds = 1;
    const QString recording = test::countingVideo(spec);
    ASSERT_FALSE(recording.isEmpty());
    // Each moment in its own half second: each picture is a decoding of its own.
    QList<Moment> moments;
    for (int i = 0; i < 2000; ++i)
        moments.append(moment(0.5 * i + 0.1, Moment::Origin(i % 3)));

    auto list = makeList(280); // two columns
    const int64_t decodesBefore = ThumbnailCache::shared().decodeCount();
    list->showMoments(moments, QUrl::fromLocalFile(recording), std::nullopt);
    QCoreApplication::processEvents();
    QScrollBar& bar = *list->scrollArea()->verticalScrollBar();
    const int viewHeight = list->scrollArea()->viewport()->height();
    const int cardHeight = list->cards().at(0)->height();
    const int visibleRows = viewHeight / (cardHeight + MomentsList::kSpacing) + 2;
    const auto bound = qsizetype(2 * (visibleRows + 2 * MomentsList::kMarginRows));
    const auto cardsAlive = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return list->findChildren<MomentCard*>().size();
    };
    EXPECT_GT(list->cards().size(), 0);
    EXPECT_LE(cardsAlive(), bound);
    // The grid is as tall as all 1,000 rows.
    EXPECT_GE(bar.maximum(), 999 * (cardHeight + MomentsList::kSpacing) - viewHeight);

    // The cards shown asked for their pictures, and no other moment did.
    const auto firstCards = list->cards();
    for (MomentCard* card : firstCards)
        ASSERT_TRUE(card->geometry().top() < viewHeight + 3 * (cardHeight + MomentsList::kSpacing));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ThumbnailCache::shared().decodeCount() - decodesBefore >= firstCards.size(); },
                                20000));
    EXPECT_EQ(ThumbnailCache::shared().decodeCount() - decodesBefore, firstCards.size());

    // Scrolled to the middle: the cards there exist and ask, those at the top
    // are gone.
    bar.setValue(bar.maximum() / 2);
    QCoreApplication::processEvents();
    const QList<MomentCard*> middle = list->cards();
    ASSERT_FALSE(middle.isEmpty());
    EXPECT_LE(cardsAlive(), bound);
    const QRect view(0, bar.value(), list->scrollArea()->viewport()->width(), viewHeight);
    MomentCard* inView = nullptr;
    for (MomentCard* card : middle) {
        EXPECT_NE(card->moment().id, moments.first().id);
        if (!inView && view.contains(card->geometry()))
            inView = card;
    }
    ASSERT_NE(inView, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ThumbnailCache::shared().decodeCount() - decodesBefore >= firstCards.size() + middle.size(); },
        20000));
    EXPECT_EQ(ThumbnailCache::shared().decodeCount() - decodesBefore, firstCards.size() + middle.size());
    test::saveScreenshot(*list, QStringLiteral("moments-list-scrolled"));

    // A new moment during the stream: the place and the cards stay.
    const int scrolled = bar.value();
    moments.append(moment(0.5 * 2000 + 0.1));
    list->showMoments(moments, QUrl::fromLocalFile(recording), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.value(), scrolled);
    EXPECT_EQ(list->cards(), middle);

    // Opening a card marks it, and the place and the cards stay.
    QSignalSpy opened(list.get(), &MomentsList::openRequested);
    QTest::mouseClick(inView, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    list->setCurrentMoment(inView->moment().id); // what the pane does once it opened
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.value(), scrolled);
    EXPECT_EQ(list->cards(), middle);
    EXPECT_TRUE(inView->isCurrent());
    EXPECT_EQ(std::count_if(middle.begin(), middle.end(), [](MomentCard* card) { return card->isCurrent(); }), 1);

    // The end of the list: its last moment has a card, placed in the last row.
    bar.setValue(bar.maximum());
    QCoreApplication::processEvents();
    ASSERT_FALSE(list->cards().isEmpty());
    EXPECT_EQ(list->cards().last()->moment(), moments.last());
    EXPECT_LE(cardsAlive(), bound);
}

} // namespace
} // namespace olvo
