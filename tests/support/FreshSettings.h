#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QString>

namespace olvo::test {

// Points the user defaults at those of `applicationName` and empties them, so
// that a test starts from nothing stored.
inline void clearSettingsOf(const QString& applicationName)
{
    QCoreApplication::setOrganizationName(QStringLiteral("OlvoTests"));
    QCoreApplication::setApplicationName(applicationName);
    QSettings settings;
    settings.clear();
    settings.sync();
}

} // namespace olvo::test
