// The Live workspace keeps the computer awake from connecting until the
// controller is idle again, stopping included.
#include "streaming/session/LiveController.h"
#include "live/workspace/LiveWorkspace.h"
#include "platform/system/FakeScreenSaver.h"
#include "services/ToolRun.h"
#include "StudioModelFixture.h"

namespace olvo {
namespace {

class LiveWorkspaceAwakeTest : public StudioModelFixture {
protected:
    static void SetUpTestSuite() {} // keeps the test bus of the services
};

TEST_F(LiveWorkspaceAwakeTest, AwakeFromConnectingUntilIdle)
{
    ASSERT_TRUE(test::haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
    test::FakeScreenSaver screenSaver;
    ASSERT_TRUE(screenSaver.isRegistered());
    LiveWorkspace workspace(*model);
    EXPECT_FALSE(workspace.isKeepingAwake());

    using Phase = LiveController::Phase;
    struct Step {
        Phase phase;
        bool awake;
    };
    for (const Step step : {Step{Phase::connecting, true}, Step{Phase::live, true}, Step{Phase::stopping, true},
                            Step{Phase::idle, false}, Step{Phase::connecting, true}, Step{Phase::idle, false}}) {
        SCOPED_TRACE(int(step.phase));
        model->live().setPhase(step.phase);
        EXPECT_EQ(workspace.isKeepingAwake(), step.awake);
        EXPECT_TRUE(QTest::qWaitFor([&] { return screenSaver.heldCount() == (step.awake ? 1 : 0); }, 5000));
    }
}

} // namespace
} // namespace olvo
