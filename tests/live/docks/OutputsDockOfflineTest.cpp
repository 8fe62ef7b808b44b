// The Outputs dock with no Secret Service at all: deleting a destination
// whose keys the keyring cannot delete still deletes it, and says so.
#include "DocksTestSupport.h"

#include "streaming/control/DestinationStore.h"
#include "live/docks/OutputsDock.h"
#include "streaming/session/LiveController.h"
#include "streaming/control/DestinationStoreTasks.h"

#include <QDir>

namespace olvo {
namespace {

TEST(OutputsDockOffline, AKeyTheKeyringCannotDeleteIsReportedAndTheDestinationGoes)
{
    // A session bus address where nothing listens, and no display from
    // which a bus could be started: no keyring can answer.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + QDir::tempPath() + "/olvo-no-bus-here/bus").toLocal8Bit());
    qunsetenv("DISPLAY");
    test::freshDockSettings();
    LiveController live;
    DestinationStore store;
    StreamDestination destination = StreamDestination::make(StreamDestination::Platform::twitch);
    test::settle(store.upsert(destination, std::nullopt));
    OutputsDock dock(live, store, {});
    ASSERT_EQ(dock.destinationRows().size(), 1);
    EXPECT_EQ(dock.stateText(destination).text, "Needs a URL and key");

    dock.deleteDestination(destination.id);
    EXPECT_TRUE(store.destinations().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.message().has_value(); }, 60000));
    EXPECT_TRUE(live.message()->startsWith("Couldn't update the stream key in the keyring — "))
        << live.message()->toStdString();
    EXPECT_TRUE(dock.emptyAddButton());
}

} // namespace
} // namespace olvo
