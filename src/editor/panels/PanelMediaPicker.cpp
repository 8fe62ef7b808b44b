/*
 * Routes the two steps of picking footage, choosing a file and importing it, through two
 * process-wide function slots. choose and import call the installed function if there is one and
 * otherwise fall back to the file dialog or to MediaImport. The built-in import is a coroutine
 * that ends with either the media or a failure sentence.
 */
#include "editor/panels/PanelMediaPicker.h"

#include "editor/workspace/MediaOpenPanel.h"
#include "studio/import/MediaImport.h"

#include <QFile>

namespace olvo {

namespace {

// A static inside a function is built on first use, so the slot is ready whatever the order of
// static initialisation.
PanelMediaPicker::Chooser& chooser()
{
    static PanelMediaPicker::Chooser instance;
    return instance;
}

PanelMediaPicker::Importer& importer()
{
    static PanelMediaPicker::Importer instance;
    return instance;
}

} // namespace

void PanelMediaPicker::setChooser(Chooser chooser_)
{
    chooser() = std::move(chooser_);
}

void PanelMediaPicker::setImporter(Importer importer_)
{
    importer() = std::move(importer_);
}

std::optional<QUrl> PanelMediaPicker::choose(const QString& title)
{
    return chooser() ? chooser()(title) : chooseWithDialog(title);
}

QCoro::Task<MediaPickOutcome> PanelMediaPicker::import(QUrl url)
{
    return importer() ? importer()(std::move(url)) : importWithMediaImport(std::move(url));
}

std::optional<QUrl> PanelMediaPicker::chooseWithDialog(const QString& title)
{
    const QList<QUrl> chosen = MediaOpenPanel::choose(QFileDialog::ExistingFile, title);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

QCoro::Task<MediaPickOutcome> PanelMediaPicker::importWithMediaImport(QUrl url, MediaImportOptions options)
{
    // Taken before url is moved into the import, because the refusal message below still needs the
    // name.
    const QString name = MediaImport::displayName(url);
    const MediaImport::AssetOutcome imported = co_await MediaImport::importAsset(std::move(url), options);
    if (imported.assetID && !imported.hasVideo) {
        // No clip will refer to the copy.
        QFile::remove(QUrl(*imported.assetID).toLocalFile());
        co_return MediaPickOutcome{std::nullopt, QStringLiteral("Couldn't use “") + name
                                                     + QStringLiteral("” — it has no picture.")};
    }
    if (imported.assetID)
        co_return MediaPickOutcome{PickedMedia{*imported.assetID, imported.duration}, std::nullopt};
    // With no asset, the import's own message is passed on if it gave one.
    co_return MediaPickOutcome{std::nullopt, imported.failure ? imported.failure->message()
                                                              : QStringLiteral("Couldn't use that file.")};
}

} // namespace olvo
