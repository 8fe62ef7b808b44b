#include "editor/panels/PanelFiles.h"

#include "platform/system/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace olvo {

PanelOutputFile::PanelOutputFile(const TemporaryFiles& files, const QString& extension)
    : m_partial(files.createFile(QStringLiteral("partial"), extension))
{
}

PanelOutputFile::~PanelOutputFile()
{
    if (!m_published)
        QFile::remove(m_partial);
}

QString publishTemporaryFile(const QString& partialPath, const QString& finalName, PublishMode mode)
{
    const QByteArray from = QFile::encodeName(partialPath);
    if (finalName.isEmpty() || finalName.contains(QLatin1Char('/')) || finalName.startsWith(QLatin1Char('.'))) {
        ::unlink(from.constData());
        return {};
    }
    const QString target = QFileInfo(partialPath).dir().filePath(finalName);
    const QByteArray to = QFile::encodeName(target);
    bool done = false;
    if (mode == PublishMode::exclusive) {
        // A hard link fails on an existing name, so nothing is overwritten.
        done = ::link(from.constData(), to.constData()) == 0;
        ::unlink(from.constData());
    } else {
        done = std::rename(from.constData(), to.constData()) == 0;
        if (!done)
            ::unlink(from.constData());
    }
    return done ? target : QString();
}

QString PanelOutputFile::publish(const QString& finalName, Publish mode)
{
    if (m_published)
        return {};
    m_published = true; // published or deleted: nothing left to clean up
    return publishTemporaryFile(m_partial, finalName, mode);
}

} // namespace olvo
