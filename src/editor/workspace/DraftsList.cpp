#include "editor/workspace/DraftsList.h"

#include "document/ProjectStore.h"
#include "document/StorageFiles.h"
#include "document/SyncFolder.h"
#include "editor/workspace/DraftRow.h"
#include "editor/workspace/EmptyHint.h"
#include "editor/workspace/PaneChrome.h"
#include "engine/Theme.h"
#include "studio/StudioModel.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QStandardPaths>

#include <cstdio>
#include <utility>

namespace olvo {

namespace {

// Moves a project folder to the desktop's trash; the reason when it could
// not. The user's own trash ("Trash" in the data folder) must be usable
// first: when it is not, QFile::moveToTrash moves the item into "files"
// under the working directory and calls that a success.
std::optional<QString> moveFolderToTrash(const QString& folder)
{
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    for (const QString& part : {QStringLiteral("/files"), QStringLiteral("/info")}) {
        QDir().mkpath(trash + part);
        if (!QFileInfo(trash + part).isDir())
            return QStringLiteral("the trash folder can't be used");
    }
    QFile trashed(folder);
    if (!trashed.moveToTrash())
        return trashed.errorString().isEmpty() ? QStringLiteral("it couldn't be moved to the trash")
                                               : trashed.errorString();
    const QString placed = trashed.fileName();
    if (QFileInfo(placed).isRelative()) {
        // Not in any trash: put it back where it was.
        QDir().rename(placed, folder);
        return QStringLiteral("the trash folder can't be used");
    }
    return std::nullopt;
}

} // namespace

DraftsList::DraftsList(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    rebuildSyncRow();
    m_layout->addWidget(new PaneDivider(this));
    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_layout->addLayout(m_bodyLayout, 1);

    m_refreshTimer.setInterval(kRefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &DraftsList::reload);
    connect(&m_model, &StudioModel::syncRevisionChanged, this, [this] {
        rebuildSyncRow();
        reload();
    });
    connect(&m_model.store(), &EditorStore::projectChanged, this, &DraftsList::updateHighlight);
    rebuildBody();
}

void DraftsList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reload();
    m_refreshTimer.start();
}

void DraftsList::hideEvent(QHideEvent* event)
{
    m_refreshTimer.stop();
    QWidget::hideEvent(event);
}

void DraftsList::reload()
{
    if (m_isReading) {
        m_readsAgain = true;
        return;
    }
    m_isReading = true;
    auto* watcher = new QFutureWatcher<StoredProjects>(this);
    connect(watcher, &QFutureWatcher<StoredProjects>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_isReading = false;
        showDrafts(watcher->result());
        if (std::exchange(m_readsAgain, false))
            reload();
    });
    watcher->setFuture(m_model.readStoredProjects());
}

void DraftsList::showDrafts(const StoredProjects& stored)
{
    QList<Project> drafts;
    for (const Project& project : stored.projects)
        if (!project.videoClips.isEmpty())
            drafts.append(project);
    m_projects = drafts;
    m_warnings = stored.warnings;
    rebuildBody();
}

QString DraftsList::syncStatus() const
{
    return m_syncStatus->text();
}

void DraftsList::rebuildSyncRow()
{
    // The sync folder announces no change of its own: the row is made anew
    // to read it again.
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(7);

    const bool syncing = SyncFolder::isEnabled();
    const std::optional<QString> root = SyncFolder::currentRoot();
    m_syncSymbol = syncing ? QStringLiteral("icloud") : QStringLiteral("icloud.slash");
    auto* symbol = new QLabel(row);
    symbol->setPixmap(symbolPixmap(m_syncSymbol, 13, syncing ? Theme::green() : Theme::secondaryText(),
                                   devicePixelRatioF()));
    layout->addWidget(symbol);

    m_syncStatus = new QLabel(row);
    m_syncStatus->setTextFormat(Qt::PlainText);
    m_syncStatus->setFont(studioFont(10));
    m_syncStatus->setText(root ? QStringLiteral("Syncing with “") + QFileInfo(QDir::cleanPath(*root)).fileName()
                                     + QStringLiteral("”")
                               : QStringLiteral("On this computer only"));
    setTextColor(*m_syncStatus, Theme::secondaryText());
    // The button under the status: side by side they do not fit a pane at
    // its narrowest. The status wraps rather than being cut.
    m_syncStatus->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    texts->addWidget(m_syncStatus);
    layout->addLayout(texts, 1);

    m_syncButton = new QPushButton(syncing ? QStringLiteral("Change…") : QStringLiteral("Sync with other devices…"), row);
    m_syncButton->setFont(studioFont(10, QFont::DemiBold));
    m_syncButton->setCursor(Qt::PointingHandCursor);
    m_syncButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 0;"
                                               " color: %1; }")
                                    .arg(Theme::accent().name()));
    connect(m_syncButton, &QPushButton::clicked, &m_model, &StudioModel::chooseSyncFolder);
    texts->addWidget(m_syncButton, 0, Qt::AlignLeft);

    if (m_syncRow) {
        // The layout hands back the old row's item, which is no longer its own.
        delete m_layout->replaceWidget(m_syncRow, row);
        m_syncRow->hide();
        m_syncRow->deleteLater();
    } else {
        m_layout->insertWidget(0, row);
    }
    m_syncRow = row;
}

void DraftsList::rebuildBody()
{
    // The menu of a row may be what asked for this.
    retireWidget(*m_bodyLayout, m_scroll);
    retireWidget(*m_bodyLayout, m_emptyHint);
    m_rows.clear();

    if (m_projects.isEmpty()) {
        m_emptyHint = new EmptyHint(QStringLiteral("tray"), QStringLiteral("No drafts"),
                                    QStringLiteral("Projects you edit are saved here automatically."), this);
        m_bodyLayout->addWidget(m_emptyHint);
        return;
    }

    m_scroll = makePaneScrollArea(this);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(3);
    const QUuid openID = m_model.store().project().id;
    for (const Project& project : m_projects) {
        auto* row = new DraftRow(project, project.id == openID, column);
        connect(row, &DraftRow::openRequested, this,
                [this](const Project& draft) { m_model.open(draft, m_warnings.value(draft.id)); });
        connect(row, &DraftRow::renameRequested, this, &DraftsList::beginRename);
        connect(row, &DraftRow::exportRequested, this,
                [this](const Project& draft) { m_model.exportProject(draft); });
        connect(row, &DraftRow::deleteRequested, this, &DraftsList::confirmDelete);
        rows->addWidget(row);
        m_rows.append(row);
    }
    rows->addStretch(1);
    m_scroll->setWidget(column);
    m_bodyLayout->addWidget(m_scroll);
}

void DraftsList::updateHighlight()
{
    const QUuid openID = m_model.store().project().id;
    for (DraftRow* row : m_rows)
        row->setOpenProject(row->project().id == openID);
}

void DraftsList::beginRename(const Project& project)
{
    if (m_renameDialog)
        m_renameDialog->close();
    auto* dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Rename draft"));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Rename draft"), dialog);
    title->setFont(studioFont(13, QFont::DemiBold));
    layout->addWidget(title);
    auto* form = new QFormLayout;
    auto* field = new QLineEdit(project.name, dialog);
    field->selectAll();
    form->addRow(QStringLiteral("Name"), field);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* rename = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
    rename->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    const QUuid id = project.id;
    connect(dialog, &QDialog::accepted, this, [this, id, field] { m_model.renameProject(id, field->text()); });
    m_renameDialog = dialog;
    m_renameField = field;
    dialog->open();
}

void DraftsList::confirmDelete(const Project& project)
{
    if (m_deleteConfirmation)
        m_deleteConfirmation->close();
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Delete draft"));
    box->setText(QStringLiteral("Delete “") + project.name + QStringLiteral("”?"));
    box->setInformativeText(QStringLiteral("The draft's folder is moved to the trash."));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, project, remove](QAbstractButton* clicked) {
        if (clicked == remove)
            deleteDraft(project);
    });
    m_deleteConfirmation = box;
    box->open();
}

bool DraftsList::deleteDraft(const Project& project)
{
    const std::optional<QString> folder = storage::findUuidFolder(ProjectStore::projectsRoot(), project.id);
    bool deleted = false;
    if (!folder) {
        // Already gone from the store, by another hand.
        deleted = true;
    } else {
        const std::optional<QString> failure = moveFolderToTrash(*folder);
        if (!failure) {
            deleted = true;
        } else {
            const QString& reason = *failure;
            std::printf("Olvo: couldn't move draft %s to the trash — %s\n",
                        qPrintable(project.id.toString(QUuid::WithoutBraces).toUpper()), qPrintable(reason));
            std::fflush(stdout);
            m_model.setBanner(QStringLiteral("Couldn't delete “") + project.name + QStringLiteral("” — ") + reason);
        }
    }
    // Only a draft that is really gone is kept from being written back.
    if (deleted) {
        ProjectStore::deleteProject(project.id);
        m_projects.removeIf([&](const Project& draft) { return draft.id == project.id; });
        rebuildBody();
    }
    reload();
    return deleted;
}

} // namespace olvo
