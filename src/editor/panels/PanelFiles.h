#pragma once

// Files the tool panels write into the program's private temporary folder:
// each is written under a partial name of its own, created exclusively, and
// only once complete given its final name, so no file of a final name is
// ever seen half written.

#include "platform/system/TemporaryFiles.h"

#include <QString>

#include <functional>

namespace olvo {

class PanelOutputFile {
public:
    using Publish = PublishMode;

    // Creates the partial file "partial-<UUID>.<extension>" in `files`'
    // folder. Throws TemporaryFileError.
    PanelOutputFile(const TemporaryFiles& files, const QString& extension);
    // A partial file that was never published is deleted.
    ~PanelOutputFile();

    PanelOutputFile(const PanelOutputFile&) = delete;
    PanelOutputFile& operator=(const PanelOutputFile&) = delete;

    // Where to write.
    const QString& partialPath() const { return m_partial; }

    // Gives the complete file the name `finalName` (a plain file name) in the
    // same folder and returns its path; empty on failure, when the partial
    // file is deleted.
    QString publish(const QString& finalName, Publish mode);

private:
    QString m_partial;
    bool m_published = false;
};

} // namespace olvo
