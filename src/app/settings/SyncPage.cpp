#include "app/settings/SyncPage.h"

#include "app/settings/SettingsLook.h"
#include "document/SyncFolder.h"
#include "engine/Theme.h"
#include "studio/StudioModel.h"
#include "ui/StudioStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace olvo {

namespace {

QPushButton* smallButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFont(studioFont(11));
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 10px; border-radius: 5px; }"));
    return button;
}

} // namespace

SyncPage::SyncPage(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(settings::makeLabel(QStringLiteral("Sync"), studioFont(20, QFont::Bold), Theme::white(), this));
    QLabel* detail = settings::makeLabel(
        QStringLiteral("Projects and recordings are shared with your other devices through a sync folder."),
        studioFont(12), Theme::secondaryText(), this);
    detail->setWordWrap(true);
    layout->addWidget(detail);

    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    m_symbol = new QLabel(this);
    m_symbol->setStyleSheet(QStringLiteral("background: transparent;"));
    status->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_status = settings::makeLabel(QString(), studioFont(12), Theme::white(), this);
    status->addWidget(m_status, 0, Qt::AlignVCenter);
    status->addStretch(1);
    layout->addLayout(status);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_folderButton = smallButton(this);
    m_stopButton = smallButton(this);
    m_stopButton->setText(QStringLiteral("Stop Syncing"));
    buttons->addWidget(m_folderButton);
    buttons->addWidget(m_stopButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(m_folderButton, &QPushButton::clicked, this, [this] { m_model.chooseSyncFolder(); });
    connect(m_stopButton, &QPushButton::clicked, this, [this] { m_model.stopSyncing(); });
    // Both commands publish their outcome through these two.
    connect(&m_model, &StudioModel::syncRevisionChanged, this, [this] { refresh(); });
    connect(&m_model, &StudioModel::bannerChanged, this, [this] { refresh(); });
    refresh();
}

void SyncPage::refresh()
{
    const bool syncing = SyncFolder::isEnabled();
    m_symbolName = syncing ? QStringLiteral("checkmark.icloud.fill") : QStringLiteral("icloud.slash");
    settings::setSymbol(m_symbol, m_symbolName, 14, syncing ? Theme::green() : Theme::secondaryText());
    m_status->setText(syncing ? QStringLiteral("Syncing")
                              : QStringLiteral("Not syncing \u2014 projects stay on this computer"));
    m_folderButton->setText(syncing ? QStringLiteral("Change Folder\u2026") : QStringLiteral("Choose Folder\u2026"));
    m_stopButton->setVisible(syncing);
}

QString SyncPage::statusText() const
{
    return m_status->text();
}

} // namespace olvo
