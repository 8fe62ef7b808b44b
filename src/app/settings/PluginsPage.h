#pragma once

#include "automation/PluginHost.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace olvo {

class ElidedLabel;
class PillButton;
class SettingsSwitch;

struct PluginsPageOptions {
    // Asks for the desktop assistant's configuration file, starting in the
    // given folder; the empty text when dismissed. A file dialog when unset.
    std::function<QString(const QString& startFolder)> chooseDesktopAssistantConfig;
};

// The Plugins page of the settings window: switches the automation server on
// and off, decides whether assistants may edit, shows the server's state and
// address, helps connect assistants by copying a configuration, a command,
// an address or the token (or by writing the desktop assistant's
// configuration file), lists the latest tool calls and offers the port and a
// new token. Every setting lives in the plug-in host; the page's own state is
// the notice at its foot and the text of the port field.
//
// The token is never shown: the command box masks it, and it leaves the page
// only through the copy buttons. Until the keyring has given the token (or
// while it stores a new one) the box shows an ellipsis in its place and the
// buttons that carry it are off.
class PluginsPage : public QWidget {
    Q_OBJECT

public:
    explicit PluginsPage(PluginHost& host, PluginsPageOptions options = {}, QWidget* parent = nullptr);

    // A port typed by the user: an optional "+" or "-" and decimal digits,
    // nothing else. Anything else, a negative number or one above 65535
    // reads as 0.
    static quint16 parsePort(const QString& text);
    // The command line with the token's characters masked: the mask in the
    // token's place. A command made without a token gets the mask where the
    // token goes, inside its closing quote.
    static QString maskedCommand(const QString& command, const QString& token,
                                 const QString& mask = QString(8, QChar(0x2022)));

    // Return in the port field.
    void submitPort();

    // What the page shows, for its tests.
    QString statusText() const;
    QColor statusColor() const;
    std::optional<QString> notice() const;
    bool showsAssistantSections() const;
    QString commandBoxText() const;
    // The rows of the activity card, newest first: the tool's names.
    QStringList activityTools() const;
    QString activityEmptyText() const;
    QLineEdit* portField() const { return m_portField; }
    SettingsSwitch* serverSwitch() const { return m_serverSwitch; }
    SettingsSwitch* allowEditsSwitch() const { return m_allowEditsSwitch; }
    PillButton* button(const QString& title) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeServerCard();
    QWidget* makeConnectSection();
    QWidget* makeActivitySection();
    QWidget* makeAdvancedSection();
    PillButton* addButton(const QString& title, bool primary, QWidget* parent, std::function<void()> action);
    void copy(const QString& text, const QString& confirmation);
    void addToDesktopAssistant();
    void setNotice(const QString& text);
    void refreshStatus();
    void refreshSwitches();
    void refreshToken();
    void refreshActivity();

    PluginHost& m_host;
    PluginsPageOptions m_options;
    QList<PillButton*> m_buttons;

    SettingsSwitch* m_serverSwitch = nullptr;
    SettingsSwitch* m_allowEditsSwitch = nullptr;
    QWidget* m_runningDot = nullptr;
    QLabel* m_status = nullptr;
    QColor m_statusColor;
    QWidget* m_sections = nullptr;
    ElidedLabel* m_commandBox = nullptr;
    QWidget* m_activityCard = nullptr;
    QVBoxLayout* m_activityRows = nullptr;
    QLineEdit* m_portField = nullptr;
    QLabel* m_notice = nullptr;
};

} // namespace olvo
