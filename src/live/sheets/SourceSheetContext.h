#pragma once

#include "live/chatviews/ChatWidgetEditorSheet.h"
#include "streaming/scenes/LiveSource.h"
#include "streaming/scenes/ScreenCatalog.h"

#include <QColor>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace olvo {

class LiveController;
class SceneEngine;

// What the source properties sheet is handed besides the engine, the
// controller and the source's id.
struct SourceSheetOptions {
    // "Chat look…" of a chat source (the workspace opens its overlays sheet).
    std::function<void()> onChatLook;
    // The chat widget's style (the live controller's), which the chat
    // section's "messages stay" chips edit.
    ChatWidgetEditorSheet::Binding chatStyle;
    // The catalogues read once when the sheet opens; ScreenCatalog's by default.
    std::function<QCoro::Task<std::vector<ScreenCatalog::Display>>()> loadDisplays;
    std::function<QCoro::Task<std::vector<ScreenCatalog::Window>>()> loadWindows;
    // Whether the desktop's own picker chooses what is shared (Wayland);
    // ScreenCatalog's answer by default.
    std::function<QCoro::Task<bool>()> loadPickedByDesktop;
    // One image file, none when dismissed; a file dialog limited to images by default.
    std::function<std::optional<QString>()> chooseImageFile;
    // A colour without opacity starting from the one given, none when
    // dismissed; the colour dialog by default.
    std::function<std::optional<QColor>(const QColor& current)> chooseColour;
};

// What the sheet and its sections share: the services, the loaded
// catalogues and the field binding. The edited source is looked up again in
// the active scene at every read and write, never kept.
class SourceSheetContext {
public:
    SourceSheetContext(SceneEngine& scenes, LiveController& live, const QUuid& sourceID, SourceSheetOptions options);

    SceneEngine& scenes;
    LiveController& live;
    const QUuid sourceID;
    SourceSheetOptions options;
    std::vector<ScreenCatalog::Display> displays;
    std::vector<ScreenCatalog::Window> windows;
    // The desktop's picker chooses what a display or window source shares:
    // a choice on the sheet forgets the desktop's permission, so that the
    // desktop asks again.
    bool pickedByDesktop = false;
    // Set while the controls are brought in line with the source: changes
    // they announce then are not the user's.
    bool refreshing = false;

    // The active scene's source of sourceID, none when it has none.
    std::optional<LiveSource> current() const;
    // The current source, or the stand-in a removed source reads as.
    LiveSource currentOrDefault() const;

    // Writes one field of the current source (nothing when it is gone);
    // `rebuild` as SceneEngine::updateSource takes it.
    template <typename T>
    void write(T LiveSource::*field, const T& value, bool rebuild)
    {
        std::optional<LiveSource> source = current();
        if (!source || refreshing)
            return;
        (*source).*field = value;
        store(*source, rebuild);
    }
    // The text and the font size of a text source also refit its boxes.
    void writeText(const QString& text);
    void writeFontSize(double size);
    void store(const LiveSource& edited, bool rebuild);

    // The colour binding: the field read as a colour (white when the source
    // is gone), and written as "#RRGGBB" with a rebuild.
    QColor colour(QString LiveSource::*field) const;
    void writeColour(QString LiveSource::*field, const QColor& colour);

    // Gives a text source's box on every canvas the width of its rendered
    // text, keeping its top and centre, its height times `heightScale` (the
    // change of the font size); a box larger than the canvas shrinks to fit,
    // and one that was on the canvas stays on it.
    void refitText(double heightScale = 1);
};

} // namespace olvo
