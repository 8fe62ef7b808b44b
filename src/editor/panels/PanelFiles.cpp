/*
 * Holds one partial file from its creation to its end: publishing passes it to
 * publishTemporaryFile with the final name, destruction without a publish deletes it, and a second
 * publish returns an empty path.
 */
#include "editor/panels/PanelFiles.h"

#include "platform/system/TemporaryFiles.h"

#include <QFile>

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

QString PanelOutputFile::publish(const QString& finalName, Publish mode)
{
    if (m_published)
        return {};
    m_published = true; // published or deleted: nothing left to clean up
    return publishTemporaryFile(m_partial, finalName, mode);
}

} // namespace olvo
