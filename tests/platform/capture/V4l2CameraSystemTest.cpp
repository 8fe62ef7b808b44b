#include "platform/capture/V4l2CameraSystem.h"

#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(V4l2CameraSystem, MissingOrEmptyFolderListsNoCamera)
{
    const test::TempDir dir;
    EXPECT_TRUE(V4l2CameraSystem(dir.path()).cameras().empty());
    EXPECT_TRUE(V4l2CameraSystem(dir.path() + QStringLiteral("/absent")).cameras().empty());
}

TEST(V4l2CameraSystem, LinksThatAreNoVideoCaptureDevicesAreLeftOut)
{
    const test::TempDir dir;
    // A device that is not a camera, a link whose device went away, a
    // metadata node and a plain file: none of them is a camera.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), dir.path() + QStringLiteral("/usb-Null-video-index0")));
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/gone"), dir.path() + QStringLiteral("/usb-Gone-video-index0")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), dir.path() + QStringLiteral("/usb-Meta-video-index1")));
    QFile plain(dir.path() + QStringLiteral("/usb-Plain-video-index0"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_TRUE(V4l2CameraSystem(dir.path()).cameras().empty());
}

} // namespace
} // namespace olvo
