/*
 * Checks how a StudioModel publishes its download progress: a direct set takes effect at once,
 * while reports from a worker thread wait until the main thread processes events.
 */
#include "app/StudioModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

namespace olvo {
namespace {

TEST(StudioModelTest, DownloadProgressIsPublishedOnTheMainThread)
{
    StudioModel model;
    QSignalSpy changed(&model, &StudioModel::downloadProgressChanged);
    EXPECT_EQ(model.downloadProgress(), std::nullopt);

    model.setDownloadProgress(0.0);
    EXPECT_EQ(changed.count(), 1);

    // A report from a worker thread arrives as a task of its own.
    std::unique_ptr<QThread> worker(QThread::create([&model] {
        model.reportDownloadProgress(0.25);
        model.reportDownloadProgress(0.5);
    }));
    worker->start();
    worker->wait();
    // The worker has finished, yet the old value stands because its reports are still queued.
    EXPECT_EQ(model.downloadProgress(), 0.0);

    QCoreApplication::processEvents();
    EXPECT_EQ(model.downloadProgress(), 0.5);
    // One signal from the direct set and one from each of the two reports.
    EXPECT_EQ(changed.count(), 3);

    model.reportDownloadProgress(0.5); // the same value publishes no change
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 3);

    model.setDownloadProgress(std::nullopt);
    EXPECT_EQ(model.downloadProgress(), std::nullopt);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(model.property("downloadProgress").value<std::optional<double>>(), std::nullopt);
}

} // namespace
} // namespace olvo
