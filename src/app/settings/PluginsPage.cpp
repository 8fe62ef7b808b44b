#include "app/settings/PluginsPage.h"

#include "app/settings/ElidedLabel.h"
#include "app/settings/PageHeader.h"
#include "app/settings/PillButton.h"
#include "app/settings/RoundedPanel.h"
#include "app/settings/SettingsLook.h"
#include "ui/SettingsSwitch.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QShowEvent>
#include <QVBoxLayout>

namespace olvo {

namespace {

using Kind = PluginHost::Status::Kind;

// A card of the page: its rows on the raised colour.
RoundedPanel* makeCard(QWidget* parent, QVBoxLayout** rows)
{
    auto* card = new RoundedPanel({settings::withAlpha(Theme::raised(), 0.6), 8}, parent);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    *rows = layout;
    return card;
}

// A section: its upper-case heading, then its cards.
QWidget* makeSection(const QString& heading, QWidget* parent, QVBoxLayout** items)
{
    auto* section = new QWidget(parent);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(settings::makeLabel(heading, settings::monoFont(9, QFont::Bold),
                                          settings::withAlpha(Theme::secondaryText(), 0.8), section));
    *items = layout;
    return section;
}

// The title over the wrapping detail of a card.
QWidget* makeTextBlock(const QString& title, const QString& detail, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(settings::makeLabel(title, studioFont(12, QFont::DemiBold), Theme::white(), block));
    QLabel* text = settings::makeLabel(detail, studioFont(11), Theme::secondaryText(), block);
    text->setWordWrap(true);
    layout->addWidget(text);
    return block;
}

QWidget* makeDivider(QWidget* parent)
{
    auto* line = new RoundedPanel({settings::withAlpha(Qt::white, 0.06), 0}, parent);
    line->setFixedHeight(1);
    return line;
}

} // namespace

PluginsPage::PluginsPage(PluginHost& host, PluginsPageOptions options, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_options(std::move(options))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(new PageHeader(
        QStringLiteral("Plugins"),
        QStringLiteral("Let an AI assistant help you edit. Olvo Studio runs an MCP server on this computer: the "
                       "assistant sees the open project, reads the transcript, looks at frames and makes edits "
                       "\u2014 each one live on screen and undoable with Ctrl+Z."),
        this));
    layout->addWidget(makeServerCard());

    m_sections = new QWidget(this);
    auto* sections = new QVBoxLayout(m_sections);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(18);
    sections->addWidget(makeConnectSection());
    sections->addWidget(makeActivitySection());
    sections->addWidget(makeAdvancedSection());
    layout->addWidget(m_sections);

    m_notice = settings::makeLabel(QString(), studioFont(11, QFont::Medium), Theme::accent(), this);
    m_notice->setWordWrap(true);
    m_notice->hide();
    layout->addWidget(m_notice);
    layout->addStretch(1);

    connect(&m_host, &PluginHost::statusChanged, this, [this] { refreshStatus(); });
    connect(&m_host, &PluginHost::lastClientChanged, this, [this] { refreshStatus(); });
    connect(&m_host, &PluginHost::portChanged, this, [this] {
        refreshStatus();
        refreshToken();
    });
    connect(&m_host, &PluginHost::isEnabledChanged, this, [this] { refreshSwitches(); });
    connect(&m_host, &PluginHost::allowsEditsChanged, this, [this] { refreshSwitches(); });
    connect(&m_host, &PluginHost::tokenChanged, this, [this] { refreshToken(); });
    connect(&m_host, &PluginHost::activityChanged, this, [this] { refreshActivity(); });
    refreshStatus();
    refreshSwitches();
    refreshToken();
    refreshActivity();
}

QWidget* PluginsPage::makeServerCard()
{
    QVBoxLayout* rows = nullptr;
    RoundedPanel* card = makeCard(this, &rows);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel* symbol = settings::makeSymbolLabel(QStringLiteral("point.3.connected.trianglepath.dotted"), 18,
                                               Theme::accent(), card);
    symbol->setFixedWidth(28);
    symbol->setAlignment(Qt::AlignCenter);
    header->addWidget(symbol, 0, Qt::AlignTop);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(
        settings::makeLabel(QStringLiteral("Olvo MCP server"), studioFont(13, QFont::DemiBold), Theme::white(), card));
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(5);
    m_runningDot = new RoundedPanel({Theme::green(), 3}, card);
    m_runningDot->setFixedSize(6, 6);
    statusLine->addWidget(m_runningDot, 0, Qt::AlignVCenter);
    m_status = new QLabel(card);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    statusLine->addWidget(m_status, 1, Qt::AlignVCenter);
    titles->addLayout(statusLine);
    header->addLayout(titles, 1);

    m_serverSwitch = new SettingsSwitch(card);
    m_serverSwitch->setAccessibleName(QStringLiteral("Olvo MCP server"));
    connect(m_serverSwitch, &SettingsSwitch::clicked, this, [this](bool on) { m_host.setEnabled(on); });
    header->addWidget(m_serverSwitch, 0, Qt::AlignTop);
    rows->addLayout(header);

    rows->addWidget(makeDivider(card));

    auto* allowRow = new QHBoxLayout;
    allowRow->setSpacing(8);
    auto* allowText = new QVBoxLayout;
    allowText->setSpacing(1);
    allowText->addWidget(
        settings::makeLabel(QStringLiteral("Allow edits"), studioFont(12, QFont::Medium), Theme::white(), card));
    QLabel* allowDetail = settings::makeLabel(
        QStringLiteral("Off: the assistant can look and listen, but not cut or change anything."), studioFont(11),
        Theme::secondaryText(), card);
    allowDetail->setWordWrap(true);
    allowText->addWidget(allowDetail);
    allowRow->addLayout(allowText, 1);
    m_allowEditsSwitch = new SettingsSwitch(card);
    m_allowEditsSwitch->setAccessibleName(QStringLiteral("Allow edits"));
    connect(m_allowEditsSwitch, &SettingsSwitch::clicked, this, [this](bool on) { m_host.setAllowsEdits(on); });
    allowRow->addWidget(m_allowEditsSwitch, 0, Qt::AlignVCenter);
    rows->addLayout(allowRow);
    return card;
}

PillButton* PluginsPage::addButton(const QString& title, bool primary, QWidget* parent, std::function<void()> action)
{
    auto* button = new PillButton(title, primary ? PillButton::Kind::primary : PillButton::Kind::secondary, parent);
    connect(button, &PillButton::clicked, this, [action = std::move(action)] { action(); });
    m_buttons << button;
    return button;
}

QWidget* PluginsPage::makeConnectSection()
{
    QVBoxLayout* items = nullptr;
    QWidget* section = makeSection(QStringLiteral("CONNECT AN ASSISTANT"), this, &items);

    struct Button {
        QString title;
        bool primary;
        std::function<void()> action;
    };
    auto addCard = [&](const QString& title, const QString& detail, const QList<Button>& buttons) {
        QVBoxLayout* rows = nullptr;
        RoundedPanel* card = makeCard(section, &rows);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(makeTextBlock(title, detail, card), 1, Qt::AlignTop);
        row->addSpacing(8);
        auto* group = new QHBoxLayout;
        group->setSpacing(6);
        for (const Button& button : buttons)
            group->addWidget(addButton(button.title, button.primary, card, button.action), 0, Qt::AlignVCenter);
        row->addLayout(group);
        row->setAlignment(group, Qt::AlignTop);
        rows->addLayout(row);
        items->addWidget(card);
        return rows;
    };

    addCard(QStringLiteral("Claude Desktop"),
            QStringLiteral("Adds Olvo Studio to Claude's config, then restart Claude. Claude opens Olvo Studio by "
                           "itself when it needs it."),
            {{QStringLiteral("Add to Claude\u2026"), true, [this] { addToDesktopAssistant(); }},
             {QStringLiteral("Copy config"), false, [this] {
                  copy(m_host.desktopConfigSnippet(),
                       QStringLiteral("Config copied \u2014 paste it into claude_desktop_config.json."));
              }}});

    QVBoxLayout* codeRows = addCard(
        QStringLiteral("Claude Code"),
        QStringLiteral("Run this once in a terminal; Olvo is then available in every Claude Code session."),
        {{QStringLiteral("Copy command"), true, [this] {
              copy(m_host.cliCommand(), QStringLiteral("Command copied \u2014 paste it into a terminal."));
          }}});
    auto* box = new RoundedPanel({settings::withAlpha(Qt::black, 0.35), 5}, codeRows->parentWidget());
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    m_commandBox = new ElidedLabel(Qt::ElideMiddle, 2, box);
    m_commandBox->setFont(settings::monoFont(10));
    settings::setLabelColor(m_commandBox, Theme::secondaryText());
    m_commandBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxLayout->addWidget(m_commandBox);
    codeRows->addWidget(box);

    addCard(QStringLiteral("ChatGPT"),
            QStringLiteral("ChatGPT connects from the internet, so it can't reach this computer directly. Expose the "
                           "server through an HTTPS tunnel you trust, then add it in ChatGPT \u203a Settings \u203a "
                           "Apps & Connectors (Developer mode) using the tunnel address followed by /mcp?token=\u2026 "
                           "Anyone with that link can edit your project \u2014 keep it private and turn it off when "
                           "you're done."),
            {{QStringLiteral("Copy token URL"), false, [this] {
                  copy(m_host.endpoint() + QStringLiteral("?token=") + m_host.token(),
                       QStringLiteral("Local URL with token copied."));
              }}});

    addCard(QStringLiteral("Other MCP apps"),
            QStringLiteral("Streamable HTTP at the address below. Send the token as \u201cAuthorization: Bearer "
                           "\u2026\u201d."),
            {{QStringLiteral("Copy URL"), false, [this] { copy(m_host.endpoint(), QStringLiteral("URL copied.")); }},
             {QStringLiteral("Copy token"), false,
              [this] { copy(m_host.token(), QStringLiteral("Token copied.")); }}});
    return section;
}

QWidget* PluginsPage::makeActivitySection()
{
    QVBoxLayout* items = nullptr;
    QWidget* section = makeSection(QStringLiteral("RECENT ACTIVITY"), this, &items);
    m_activityCard = makeCard(section, &m_activityRows);
    items->addWidget(m_activityCard);
    return section;
}

QWidget* PluginsPage::makeAdvancedSection()
{
    QVBoxLayout* items = nullptr;
    QWidget* section = makeSection(QStringLiteral("ADVANCED"), this, &items);
    QVBoxLayout* rows = nullptr;
    RoundedPanel* card = makeCard(section, &rows);

    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(8);
    portRow->addWidget(settings::makeLabel(QStringLiteral("Port"), studioFont(12), Theme::white(), card));
    m_portField = new QLineEdit(card);
    m_portField->setFixedWidth(80);
    m_portField->setFont(studioFont(12));
    connect(m_portField, &QLineEdit::returnPressed, this, [this] { submitPort(); });
    portRow->addWidget(m_portField);
    portRow->addStretch(1);
    portRow->addWidget(addButton(QStringLiteral("New token"), false, card, [this] {
        m_host.regenerateToken();
        setNotice(QStringLiteral("New token \u2014 assistants set up before need reconnecting."));
    }));
    rows->addLayout(portRow);

    QLabel* reach = settings::makeLabel(
        QStringLiteral("Only apps on this computer can reach the server, and only with the token."), studioFont(11),
        Theme::secondaryText(), card);
    reach->setWordWrap(true);
    rows->addWidget(reach);
    items->addWidget(card);
    return section;
}

quint16 PluginsPage::parsePort(const QString& text)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at == text.size())
        return 0;
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c.unicode() - u'0');
        if (value > 65535)
            return 0;
    }
    if (negative && value != 0)
        return 0;
    return quint16(value);
}

QString PluginsPage::maskedCommand(const QString& command, const QString& token, const QString& mask)
{
    QString masked = command;
    if (!token.isEmpty())
        masked.replace(token, mask);
    else if (masked.endsWith(QStringLiteral("Bearer \"")))
        masked.insert(masked.size() - 1, mask);
    return masked;
}

void PluginsPage::submitPort()
{
    const QString text = m_portField->text();
    if (text.isEmpty()) {
        m_portField->setText(QString::number(m_host.port()));
        return;
    }
    const quint16 port = parsePort(text);
    if (port >= 1024) {
        m_host.setPort(port);
        setNotice(QStringLiteral("Port changed \u2014 reconnect your assistants."));
        return;
    }
    m_portField->setText(QString::number(m_host.port()));
}

void PluginsPage::copy(const QString& text, const QString& confirmation)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    setNotice(confirmation);
}

void PluginsPage::addToDesktopAssistant()
{
    const QString folder = PluginHost::desktopAssistantFolder();
    QString file;
    if (m_options.chooseDesktopAssistantConfig) {
        file = m_options.chooseDesktopAssistantConfig(folder);
    } else {
        QFileDialog dialog(this, QStringLiteral("Choose claude_desktop_config.json to add Olvo Studio to Claude "
                                                "Desktop."),
                           folder, QStringLiteral("JSON files (*.json)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add Olvo Studio"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().constFirst();
    }
    if (file.isEmpty())
        return;
    const QString result = m_host.addToDesktopAssistant(file);
    if (!result.isEmpty())
        setNotice(result);
}

void PluginsPage::setNotice(const QString& text)
{
    m_notice->setText(text);
    m_notice->show();
}

void PluginsPage::refreshStatus()
{
    const PluginHost::Status status = m_host.status();
    QString text;
    QFont font = studioFont(11);
    m_statusColor = Theme::secondaryText();
    switch (status.kind) {
    case Kind::off:
        text = QStringLiteral("Off");
        break;
    case Kind::starting:
        text = QStringLiteral("Starting\u2026");
        break;
    case Kind::running:
        text = QStringLiteral("Running at ") + m_host.endpoint();
        if (const std::optional<QString> client = m_host.lastClient(); client && !client->isEmpty())
            text += QStringLiteral(" \u00b7 last connected: ") + *client;
        font = settings::monoFont(11);
        break;
    case Kind::failed:
        text = status.message;
        m_statusColor = Theme::amber();
        break;
    }
    m_runningDot->setVisible(status.kind == Kind::running);
    m_status->setText(text);
    m_status->setFont(font);
    settings::setLabelColor(m_status, m_statusColor);
    m_status->setTextInteractionFlags(status.kind == Kind::running ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

void PluginsPage::refreshSwitches()
{
    m_serverSwitch->setChecked(m_host.isEnabled());
    m_allowEditsSwitch->setChecked(m_host.allowsEdits());
    m_sections->setVisible(m_host.isEnabled());
}

// Without a token (no keyring answered, or not yet) there is nothing to copy
// that would open the endpoint, so the buttons that carry it stay off.
void PluginsPage::refreshToken()
{
    const bool hasToken = !m_host.token().isEmpty() && !m_host.isTokenPending();
    m_commandBox->setFullText(hasToken ? maskedCommand(m_host.cliCommand(), m_host.token())
                                       : maskedCommand(m_host.cliCommand(), m_host.token(), QStringLiteral("\u2026")));
    for (const QString& title : {QStringLiteral("Copy command"), QStringLiteral("Copy token URL"),
                                 QStringLiteral("Copy token")})
        if (PillButton* found = button(title))
            found->setEnabled(hasToken);
}

void PluginsPage::refreshActivity()
{
    while (QLayoutItem* item = m_activityRows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
    const QList<PluginHost::Activity> activity = m_host.activity();
    if (activity.isEmpty()) {
        QLabel* empty = settings::makeLabel(
            QStringLiteral("Nothing yet. Ask your assistant something like \u201ccut the silences and fix the "
                           "captions\u201d."),
            studioFont(11), Theme::secondaryText(), m_activityCard);
        empty->setObjectName(QStringLiteral("activityEmpty"));
        empty->setWordWrap(true);
        m_activityRows->addWidget(empty);
        return;
    }
    const QLocale locale;
    for (qsizetype i = 0; i < std::min<qsizetype>(activity.size(), 10); ++i) {
        const PluginHost::Activity& entry = activity[i];
        auto* row = new QWidget(m_activityCard);
        row->setObjectName(QStringLiteral("activityRow"));
        row->setProperty("tool", entry.tool);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(entry.failed
                            ? settings::makeSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 11,
                                                        Theme::amber(), row)
                            : settings::makeSymbolLabel(QStringLiteral("checkmark.circle.fill"), 11, Theme::green(), row),
                        0, Qt::AlignVCenter);
        line->addWidget(settings::makeLabel(entry.tool, settings::monoFont(11, QFont::Medium), Theme::white(), row), 0,
                        Qt::AlignVCenter);
        auto* summary = new ElidedLabel(Qt::ElideRight, 1, row);
        summary->setFont(studioFont(11));
        settings::setLabelColor(summary, Theme::secondaryText());
        summary->setFullText(entry.summary);
        line->addWidget(summary, 1, Qt::AlignVCenter);
        line->addWidget(settings::makeLabel(locale.toString(entry.date.time(), QLocale::ShortFormat), studioFont(10),
                                            Theme::secondaryText(), row),
                        0, Qt::AlignVCenter);
        m_activityRows->addWidget(row);
    }
}

void PluginsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_portField->setText(QString::number(m_host.port()));
}

QString PluginsPage::statusText() const
{
    return m_status->text();
}

QColor PluginsPage::statusColor() const
{
    return m_statusColor;
}

std::optional<QString> PluginsPage::notice() const
{
    if (m_notice->isHidden())
        return std::nullopt;
    return m_notice->text();
}

bool PluginsPage::showsAssistantSections() const
{
    return !m_sections->isHidden();
}

QString PluginsPage::commandBoxText() const
{
    return m_commandBox->text();
}

QStringList PluginsPage::activityTools() const
{
    QStringList tools;
    for (QWidget* row : m_activityCard->findChildren<QWidget*>(QStringLiteral("activityRow"), Qt::FindDirectChildrenOnly))
        tools << row->property("tool").toString();
    return tools;
}

QString PluginsPage::activityEmptyText() const
{
    const auto* empty = m_activityCard->findChild<QLabel*>(QStringLiteral("activityEmpty"), Qt::FindDirectChildrenOnly);
    return empty ? empty->text() : QString();
}

PillButton* PluginsPage::button(const QString& title) const
{
    for (PillButton* candidate : m_buttons)
        if (candidate->text() == title)
            return candidate;
    return nullptr;
}

} // namespace olvo
