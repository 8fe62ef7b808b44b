#pragma once

#include "automation/PluginHost.h"
#include "document/SyncFolder.h"
#include "studio/RecordingPlayer.h"
#include "studio/StudioModel.h"
#include "support/FreshSettings.h"
#include "ui/StudioStyle.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

#include <memory>

namespace olvo::test {

// Settings of this test alone, empty at the start.
inline void useFreshSettings()
{
    clearSettingsOf(QStringLiteral("Olvo Settings Tests"));
}

// Points the process at a session bus where nothing listens, so that no
// keyring answers.
inline void makeKeyringUnreachable()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + QDir::tempPath() + "/olvo-no-bus-here/bus").toLocal8Bit());
}

inline void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Fresh settings, the studio's look, and no sync folder.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useFreshSettings();
        SyncFolder::detail::forgetResolvedRoot();
        applyStudioStyle(*qApp);
    }

    void TearDown() override
    {
        SyncFolder::disable();
        SyncFolder::detail::forgetResolvedRoot();
    }
};

// A studio model with a recording player; the sync folder panel answers
// with syncFolderChoice.
class StudioSettingsTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        StudioModelOptions options;
        options.makePlayer = [] { return std::make_unique<RecordingPlayer>(); };
        options.chooseSyncFolder = [this] {
            ++folderPanels;
            return syncFolderChoice;
        };
        options.makePlugins = PluginHost::maker();
        model = std::make_unique<StudioModel>(options);
        QCoreApplication::processEvents();
    }

    PluginHost& plugins() const { return *PluginHost::of(*model); }

    void TearDown() override
    {
        model.reset();
        SettingsTest::TearDown();
    }

    int folderPanels = 0;
    std::optional<QString> syncFolderChoice;
    std::unique_ptr<StudioModel> model;
};

} // namespace olvo::test
