/*
 * Gives each settings page its symbol name and keeps the chosen page in QSettings, where
 * storeSettingsPage writes it and storedSettingsPage reads it back.
 */
#include "app/settings/SettingsPage.h"

#include <QSettings>

namespace olvo {

QString settingsPageSymbol(SettingsPage page)
{
    switch (page) {
    case SettingsPage::plugins:
        return QStringLiteral("puzzlepiece.extension");
    case SettingsPage::streaming:
        return QStringLiteral("dot.radiowaves.left.and.right");
    case SettingsPage::sync:
        return QStringLiteral("icloud");
    }
    return {};
}

SettingsPage storedSettingsPage()
{
    const QVariant stored = QSettings().value(QString::fromLatin1(settingsPageKey));
    // With nothing stored the variant is invalid and so not a string, which ends here with
    // Plugins.
    if (stored.typeId() != QMetaType::QString)
        return SettingsPage::plugins;
    return fromRawValue<SettingsPage>(stored.toString()).value_or(SettingsPage::plugins);
}

void storeSettingsPage(SettingsPage page)
{
    QSettings settings;
    settings.setValue(QString::fromLatin1(settingsPageKey), rawValue(page));
    settings.sync();
}

} // namespace olvo
