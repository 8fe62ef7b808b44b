#pragma once

#include "studio/import/MediaImport.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace olvo {

// A video or picture picked in a panel, imported into the program's private
// temporary folder and registered: the asset that stands for it (a still
// clip for a picture) and its length in seconds.
struct PickedMedia {
    QString assetID;
    double duration = 0;
};

// What a pick came to: the media, or the short sentence saying why it
// could not be used.
struct MediaPickOutcome {
    std::optional<PickedMedia> media;
    std::optional<QString> failure;
};

// How the replace and overlay panels get footage: the chooser asks the user
// for one video or picture file (the desktop's file dialog), the importer
// brings the chosen file in as the studio's media import does. Both can be
// replaced, so that panels are driven without a dialog; an empty function
// puts back the program's own. Process-wide; main thread only.
class PanelMediaPicker {
public:
    // The title says what the file is for; nothing when dismissed.
    using Chooser = std::function<std::optional<QUrl>(const QString& title)>;
    using Importer = std::function<QCoro::Task<MediaPickOutcome>(QUrl url)>;

    static void setChooser(Chooser chooser);
    static void setImporter(Importer importer);

    static std::optional<QUrl> choose(const QString& title);
    static QCoro::Task<MediaPickOutcome> import(QUrl url);

    // The program's own: the file dialog for movies and pictures, and the
    // media import into the shared temporary folder and asset library.
    static std::optional<QUrl> chooseWithDialog(const QString& title);
    // Media without a picture (a sound file) is refused, its copy removed.
    static QCoro::Task<MediaPickOutcome> importWithMediaImport(QUrl url, MediaImportOptions options = {});
};

} // namespace olvo
