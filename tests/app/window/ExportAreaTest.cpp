// The bar's export area during a real export of a small generated project.
#include "WindowFixture.h"

#include "ExportFixtures.h"
#include "engine/AssetLibrary.h"
#include "support/Screenshot.h"

#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>

namespace olvo {
namespace {

// Runs real exports, so progress and the end arrive through the event loop; the helpers wait for
// the model's signal and never for a fixed time.
class ExportAreaTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        exportMedia = test::ExportMedia::make(AssetLibrary::shared());
        ASSERT_TRUE(exportMedia.isValid());
    }

    void waitForExportToEnd()
    {
        // The wait runs the event loop, without which the export could not report its end. The
        // flag is checked again after each signal, and a wait of 60 s without one fails the test.
        QSignalSpy exporting(model.get(), &StudioModel::isExportingChanged);
        while (model->isExporting())
            ASSERT_TRUE(exporting.wait(60000));
    }

    // Exports the open project (a busy 2 s picture) to out.mp4 and waits
    // until the export runs.
    void startExport()
    {
        load(exportMedia.busyProject());
        exportChoice = ExportChoice{QUrl::fromLocalFile(media.filePath(QStringLiteral("out.mp4"))), 0};
        QSignalSpy exporting(model.get(), &StudioModel::isExportingChanged);
        QTest::mouseClick(bar().exportButton(), Qt::LeftButton);
        // wait() counts only signals that come after it is called, so the export has to start from
        // the event loop and not inside the click itself.
        ASSERT_TRUE(exporting.wait(5000));
        ASSERT_TRUE(model->isExporting());
    }

    test::ExportMedia exportMedia;
};

TEST_F(ExportAreaTest, TheProgressRowReplacesTheButtonInBothWorkspacesAndCancels)
{
    startExport();
    EXPECT_TRUE(bar().exportProgressRow()->isVisible());
    EXPECT_FALSE(bar().exportButton()->isVisible());
    // The percentage depends on how far the export has come, so only the form of the label is
    // checked: one to three digits.
    EXPECT_TRUE(bar().exportProgressLabel()->text().contains(QRegularExpression(QStringLiteral("^Exporting \\d{1,3}%$"))))
        << bar().exportProgressLabel()->text().toStdString();
    EXPECT_EQ(bar().exportProgressBar()->width(), 120);
    EXPECT_EQ(bar().cancelExportButton()->toolTip(), QStringLiteral("Cancel export"));
    QTest::qWait(50); // lets the row that just appeared lay itself out
    test::saveScreenshot(bar(), QStringLiteral("workspace-bar-exporting"));

    model->setWorkspace(Workspace::live);
    EXPECT_TRUE(bar().exportProgressRow()->isVisible());
    QTest::mouseClick(bar().cancelExportButton(), Qt::LeftButton);
    // Cancelling is a request; the row and the banner are right only once the model says that the
    // export has ended.
    waitForExportToEnd();
    EXPECT_EQ(model->banner(), QStringLiteral("Export cancelled."));
    EXPECT_FALSE(bar().exportProgressRow()->isVisible());
    EXPECT_FALSE(bar().exportButton()->isVisible()); // the Live workspace has none
    model->setWorkspace(Workspace::studio);
    EXPECT_TRUE(bar().exportButton()->isVisible());
    EXPECT_TRUE(bar().exportButton()->isEnabled());
}

TEST_F(ExportAreaTest, TheLabelAndBarFollowTheProgress)
{
    QList<QPair<QString, QString>> labels; // shown, expected
    QList<QPair<int, int>> bars;
    // Connected before the export starts, so the first progress is caught too. Slots run in the
    // order they were connected, so this one, added after the window was built, reads the row once
    // it has been updated.
    QObject::connect(model.get(), &StudioModel::exportProgressChanged, window.get(), [&] {
        // Progress may also change when no export is running, and the row then has nothing to
        // show.
        if (!model->isExporting())
            return;
        labels.append({bar().exportProgressLabel()->text(),
                       QStringLiteral("Exporting %1%").arg(WorkspaceBar::wholePercent(model->exportProgress()))});
        // The bar counts in thousandths, cut to a whole number: a progress of 0.256 is 256 on the
        // bar and not 25.
        bars.append({bar().exportProgressBar()->value(), int(model->exportProgress() * 1000)});
    });
    startExport();
    waitForExportToEnd();
    EXPECT_EQ(model->banner(), QStringLiteral("Exported out.mp4."));
    // With empty lists the loops below would pass without having compared anything.
    ASSERT_FALSE(labels.isEmpty());
    for (const auto& [shown, expected] : labels)
        EXPECT_EQ(shown, expected);
    for (const auto& [shown, expected] : bars)
        EXPECT_EQ(shown, expected);
}

TEST_F(ExportAreaTest, CancelWithoutARunningExportDoesNothing)
{
    // The row is hidden then, but its button must stay harmless.
    QTest::mouseClick(bar().cancelExportButton(), Qt::LeftButton);
    EXPECT_FALSE(model->isExporting());
}

} // namespace
} // namespace olvo
