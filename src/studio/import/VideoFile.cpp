#include "studio/import/VideoFile.h"

#include "platform/system/TemporaryFiles.h"
#include "studio/import/FileCopy.h"

#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUuid>

namespace olvo {

QMimeData* VideoFile::toMimeData() const
{
    auto* data = new QMimeData;
    data->setUrls({url});
    return data;
}

QString VideoFile::copyName(const QString& receivedFileName, const QString& uuidText)
{
    const QString extension = QFileInfo(receivedFileName).suffix();
    return extension.isEmpty() ? uuidText : uuidText + u'.' + extension;
}

VideoFile VideoFile::receive(const QUrl& received, const TemporaryFiles& files)
{
    QString folder;
    try {
        folder = files.folder();
    } catch (const TemporaryFileError& error) {
        throw FileCopy::CopyError(FileCopy::CopyError::Kind::failed, QString::fromUtf8(error.what()));
    }
    const QString fileName = QFileInfo(received.toLocalFile()).fileName();
    const QString path = FileCopy::copy(received, folder, [&fileName] {
        return copyName(fileName, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    });
    return VideoFile{QUrl::fromLocalFile(path)};
}

std::optional<VideoFile> VideoFile::receive(const QMimeData* data, const TemporaryFiles& files)
{
    if (!data)
        return std::nullopt;
    // Only movies are offered: other files in the same drag are passed by.
    const QMimeDatabase types;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && types.mimeTypeForFile(url.toLocalFile()).name().startsWith(QStringLiteral("video/")))
            return receive(url, files);
    }
    return std::nullopt;
}

} // namespace olvo
