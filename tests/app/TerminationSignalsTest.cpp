#include "app/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>

namespace olvo {
namespace {

TEST(TerminationSignalsTest, ASigtermArrivesAsASignalOnTheMainThread)
{
    TerminationSignals signals_;
    QSignalSpy received(&signals_, &TerminationSignals::received);
    ASSERT_EQ(std::raise(SIGTERM), 0); // the process lives on
    ASSERT_TRUE(received.wait(2000));
    EXPECT_EQ(received.first().first().toInt(), SIGTERM);
}

} // namespace
} // namespace olvo
