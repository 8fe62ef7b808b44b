#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace olvo::test {

// A temporary folder removed at the end of the test, with a helper to build
// paths inside it.
class TempDir {
public:
    TempDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace olvo::test
