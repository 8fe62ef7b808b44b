/*
 * Builds a scene engine and a live controller for a test, then opens the properties sheet on one
 * source of the active scene. A test calls makeServices() first, then showScene(), then
 * openSheet() with a source's id. The public fields are the answers the sheet's callbacks give,
 * and the counters and lists record what the sheet did. After an edit, stored() reads the source
 * back from the engine.
 */
#pragma once

// The source properties sheet on a scene engine and a live controller of
// the test's own: the catalogues, the image file, the colour and the chat
// style are answered by the test.
#include "streaming/scenes/FakeCameraSystem.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/session/LiveController.h"
#include "live/sheets/SheetsTestSupport.h"
#include "live/sheets/SourcePropertiesSheet.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace olvo::test {

// The items are taken by value, so the coroutine owns its copy and later changes to the caller's
// vector don't reach it.
template <typename T>
QCoro::Task<std::vector<T>> listed(std::vector<T> items)
{
    co_return items;
}

inline QCoro::Task<bool> answered(bool answer)
{
    co_return answer;
}

class SourceSheetFixture {
public:
    std::shared_ptr<FakeCameraSystem> cameras = std::make_shared<FakeCameraSystem>();
    std::unique_ptr<LiveController> live;
    std::unique_ptr<SceneEngine> engine;
    std::vector<ScreenCatalog::Display> displays;
    std::vector<ScreenCatalog::Window> windows;
    bool pickedByDesktop = false;
    std::optional<QString> imageFile;
    std::optional<QColor> colour;
    ChatWidgetStyle chatStyle;
    QList<ChatWidgetStyle> styleWrites;
    int chatLooks = 0;
    // Called after each write of the chat style (the controller's observer).
    std::function<void(const ChatWidgetStyle&)> onStyle;

    // Must run before showScene() or openSheet(), which dereference these pointers. A second call
    // replaces both objects, so no sheet may still be open on the old ones.
    void makeServices(SceneEngine::Options engineOptions = {})
    {
        LiveController::Options options;
        options.cameraSystem = cameras;
        live = std::make_unique<LiveController>(options);
        engine = std::make_unique<SceneEngine>(std::move(engineOptions));
    }

    // Makes `sources` the one scene (a second, empty scene after it).
    void showScene(const QList<LiveSource>& sources)
    {
        SceneCollection collection;
        collection.scenes.append(LiveScene {QUuid::createUuid(), QStringLiteral("Main"), sources});
        collection.scenes.append(LiveScene {QUuid::createUuid(), QStringLiteral("Other"), {}});
        collection.activeSceneID = collection.scenes[0].id;
        engine->setCollection(collection);
    }

    // The callbacks capture the fixture and read its fields when called, so a test can change an
    // answer after opening the sheet. The fixture must outlive the sheet.
    SourceSheetOptions options()
    {
        SourceSheetOptions made;
        made.onChatLook = [this] { ++chatLooks; };
        made.chatStyle = {[this] { return chatStyle; },
                          [this](const ChatWidgetStyle& style) {
                              // Stored and recorded before onStyle runs, so an observer that reads
                              // chatStyle already sees the new value.
                              chatStyle = style;
                              styleWrites.append(style);
                              if (onStyle)
                                  onStyle(style);
                          }};
        made.loadDisplays = [this] { return listed(displays); };
        made.loadWindows = [this] { return listed(windows); };
        made.loadPickedByDesktop = [this] { return answered(pickedByDesktop); };
        made.chooseImageFile = [this] { return imageFile; };
        made.chooseColour = [this](const QColor&) { return colour; };
        return made;
    }

    // The sheet of `id`, shown, with its catalogues loaded.
    std::unique_ptr<SourcePropertiesSheet> openSheet(const QUuid& id)
    {
        auto sheet = std::make_unique<SourcePropertiesSheet>(*engine, *live, id, options());
        QSignalSpy loaded(sheet.get(), &SourcePropertiesSheet::loaded);
        sheet->show();
        // wait() notices only signals sent after it starts, so the count covers a load that
        // finishes inside show().
        EXPECT_TRUE(loaded.count() > 0 || loaded.wait(3000));
        QCoreApplication::processEvents();
        return sheet;
    }

    LiveSource stored(const QUuid& id) const
    {
        for (const LiveSource& source : engine->activeScene().sources)
            if (source.id == id)
                return source;
        // Fails the test without stopping it; the caller goes on with a default source.
        ADD_FAILURE() << "no source " << id.toString().toStdString();
        return {};
    }
};

} // namespace olvo::test
