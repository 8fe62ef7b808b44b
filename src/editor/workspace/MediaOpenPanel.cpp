/*
 * Sets up the dialog for opening media in one place, create, which choose also uses before running
 * it modally and turning the picked paths into file URLs.
 */
#include "editor/workspace/MediaOpenPanel.h"

#include "studio/import/MediaKinds.h"

#include <QDir>

#include <memory>

namespace olvo {

QFileDialog* MediaOpenPanel::create(QWidget* parent, QFileDialog::FileMode mode, const QString& title)
{
    auto* panel = new QFileDialog(parent, title);
    panel->setFileMode(mode);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setNameFilters(MediaKinds::nameFilters());
    panel->setDirectory(QDir::homePath());
    return panel;
}

QList<QUrl> MediaOpenPanel::choose(QFileDialog::FileMode mode, const QString& title)
{
    // Without a parent nothing else would delete the dialog, so the pointer frees it on both
    // returns.
    const std::unique_ptr<QFileDialog> panel(create(nullptr, mode, title));
    QList<QUrl> urls;
    if (panel->exec() != QDialog::Accepted)
        return urls;
    for (const QString& file : panel->selectedFiles())
        urls.append(QUrl::fromLocalFile(file));
    return urls;
}

} // namespace olvo
