/*
 * Keeps a column of rows in step with the project's video clips and turns picked or dropped files
 * into imports. The store's project and selection signals both lead to refresh, which updates the
 * rows in place while the clip ids are unchanged and rebuilds the column otherwise. m_rows and
 * m_rowIDs run parallel to project.videoClips, so one index serves all three. The dialog and the
 * drop handler meet in importFiles; new rows come from the store's signal, not from the end of the
 * import.
 */
#include "editor/workspace/MediaList.h"

#include "editor/workspace/ClipRow.h"
#include "editor/workspace/EmptyHint.h"
#include "editor/workspace/MediaOpenPanel.h"
#include "editor/workspace/PaneChrome.h"
#include "engine/Theme.h"
#include "studio/StudioModel.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace olvo {

namespace {

// The arguments are taken by value so that they live in the coroutine's frame across the
// suspension. Each QPointer turns null when its object is destroyed.
QCoro::Task<> importAndRebuild(QPointer<StudioModel> model, QPointer<MediaList> list, QList<QUrl> urls)
{
    if (!model)
        co_return;
    QCoro::Task<> import = model->importMedia(std::move(urls));
    co_await import;
    // The list may have been destroyed while the import was suspended, so it is tested again only
    // now.
    if (list)
        emit list->importFinished();
}

} // namespace

MediaList::MediaList(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The body has a layout of its own, so swapping the rows for the hint leaves the divider and
    // the button below in place.
    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    layout->addLayout(m_bodyLayout, 1);
    layout->addWidget(new PaneDivider(this));

    m_importButton = new QPushButton(symbolIcon(QStringLiteral("plus"), Theme::secondaryText()),
                                     QStringLiteral("Import…"), this);
    m_importButton->setFont(studioFont(11, QFont::Medium));
    m_importButton->setCursor(Qt::PointingHandCursor);
    m_importButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_importButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 0;"
                                                 " padding: 7px 0; color: %1; }"
                                                 "QPushButton:hover { background: rgba(255, 255, 255, 0.05); }")
                                      .arg(Theme::secondaryText().name()));
    connect(m_importButton, &QPushButton::clicked, this, &MediaList::chooseFilesToImport);
    layout->addWidget(m_importButton);

    EditorStore& store = m_model.store();
    connect(&store, &EditorStore::projectChanged, this, &MediaList::refresh);
    connect(&store, &EditorStore::selectionChanged, this, &MediaList::refresh);
    refresh();
}

void MediaList::refresh()
{
    const Project& project = m_model.store().project();
    QList<QUuid> ids;
    for (const VideoClip& clip : project.videoClips)
        ids.append(clip.id);
    // The second test catches the first call on an empty project: both id lists are empty and
    // equal, but no hint exists yet, so true != false asks for a rebuild.
    const bool shapeChanged = ids != m_rowIDs || (ids.isEmpty() != (m_emptyHint != nullptr));
    if (shapeChanged) {
        rebuildRows();
        return;
    }
    const Selection selection = m_model.store().selection();
    // The ids matched in order, so row i belongs to clip i. A clip that changed under the same id
    // is updated without replacing its widget.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        m_rows[i]->setClip(project.videoClips[i]);
        m_rows[i]->setSelectedRow(selection == Selection::videoClip(project.videoClips[i].id));
    }
}

void MediaList::rebuildRows()
{
    retireWidget(*m_bodyLayout, m_scroll);
    retireWidget(*m_bodyLayout, m_emptyHint);
    m_rows.clear();
    m_rowIDs.clear();

    const Project& project = m_model.store().project();
    if (project.videoClips.isEmpty()) {
        m_emptyHint = new EmptyHint(QStringLiteral("film.stack"), QStringLiteral("Nothing imported"),
                                    QStringLiteral("Drop video here, or use Import below."), this);
        m_bodyLayout->addWidget(m_emptyHint);
        return;
    }

    m_scroll = makePaneScrollArea(this);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(4);
    const Selection selection = m_model.store().selection();
    for (const VideoClip& clip : project.videoClips) {
        auto* row = new ClipRow(clip, selection == Selection::videoClip(clip.id), column);
        // The id is captured by value, because the clip reference is only good while the project's
        // list stands as it is.
        connect(row, &QAbstractButton::clicked, this, [this, id = clip.id] { select(id); });
        rows->addWidget(row);
        m_rows.append(row);
        m_rowIDs.append(clip.id);
    }
    rows->addStretch(1);
    m_scroll->setWidget(column);
    m_bodyLayout->addWidget(m_scroll);
}

void MediaList::select(const QUuid& clipID)
{
    EditorStore& store = m_model.store();
    // Stays empty when no clip has the id any more; the click then changes nothing.
    std::optional<double> start;
    for (const VideoClip& clip : store.project().videoClips)
        if (clip.id == clipID)
            start = clip.timelineRange.start;
    if (!start)
        return;
    // The clip's first frame, not the frame before it that a paused preview
    // shows at a start between two frames.
    const double shown = store.project().frameStartAtOrAfter(qMax(0.0, *start));
    // Player and playhead get the same time, so picture and marker agree. A negative start has
    // been raised to 0 first.
    store.setSelection(Selection::videoClip(clipID));
    m_model.playback().seek(shown);
    store.setPlayhead(shown);
}

void MediaList::chooseFilesToImport()
{
    QFileDialog* dialog = MediaOpenPanel::create(window(), QFileDialog::ExistingFiles);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The widget dialog announces its choice as files (not as URLs).
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.append(QUrl::fromLocalFile(file));
        importFiles(urls);
    });
    // Returns at once. The choice arrives later through filesSelected, and a dismissed dialog
    // starts no import.
    dialog->open();
}

void MediaList::importFiles(const QList<QUrl>& urls)
{
    // The task is not awaited: this returns at the import's first suspension, and importFinished
    // reports the end.
    importAndRebuild(QPointer(&m_model), QPointer(this), urls);
}

QList<QUrl> MediaList::droppedFiles(const QList<QUrl>& urls)
{
    QList<QUrl> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            files.append(url);
    return files;
}

void MediaList::dragEnterEvent(QDragEnterEvent* event)
{
    // One local file is enough to accept: a drag of a web link and a file is taken, and the drop
    // leaves the link out.
    if (event->mimeData()->hasUrls() && !droppedFiles(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MediaList::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt sends moves only after the enter event was accepted, so the search for local files is not
    // repeated.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MediaList::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    importFiles(droppedFiles(event->mimeData()->urls()));
}

} // namespace olvo
