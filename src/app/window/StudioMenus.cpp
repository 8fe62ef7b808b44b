#include "app/window/StudioMenus.h"

#include "streaming/moments/SessionMoments.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/session/LiveController.h"
#include "studio/StudioModel.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace olvo {

namespace {

constexpr double zoomStep = 1.4;

} // namespace

StudioMenus::StudioMenus(StudioModel& model, QMenuBar& menuBar, Options options, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_options(std::move(options))
{
    buildFileMenu(menuBar);
    buildEditMenu(menuBar);
    buildViewMenu(menuBar);
    buildClipMenu(menuBar);
    buildPlaybackMenu(menuBar);
    buildTimelineMenu(menuBar);
    buildSessionMenu(menuBar);
    buildSceneMenu(menuBar);
    buildHelpMenu(menuBar);

    connect(&m_model.store(), &EditorStore::undoStackChanged, this, &StudioMenus::updateHistoryItems);
    connect(&m_model.store(), &EditorStore::redoStackChanged, this, &StudioMenus::updateHistoryItems);
    updateHistoryItems();
}

QAction* StudioMenus::action(const QString& title) const
{
    return m_actions.value(title);
}

QMenu* StudioMenus::addMenu(QMenuBar& menuBar, const QString& title)
{
    QMenu* menu = menuBar.addMenu(title);
    m_menus.append(menu);
    return menu;
}

QAction* StudioMenus::addItem(QMenu* menu, const QString& title, const QString& shortcut, std::function<void()> act)
{
    QAction* item = menu->addAction(title);
    if (!shortcut.isEmpty())
        item->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText));
    connect(item, &QAction::triggered, this, [act = std::move(act)] { act(); });
    m_actions.insert(title, item);
    return item;
}

void StudioMenus::buildFileMenu(QMenuBar& menuBar)
{
    QMenu* file = addMenu(menuBar, QStringLiteral("File"));
    addItem(file, QStringLiteral("New Project"), QStringLiteral("Ctrl+N"), [this] { m_model.newProject(); });
    addItem(file, QStringLiteral("Open Draft…"), QStringLiteral("Ctrl+O"),
            [this] { m_model.setWorkspace(Workspace::studio); });
    addItem(file, QStringLiteral("Import Media…"), QStringLiteral("Ctrl+I"), [this] {
        m_model.setWorkspace(Workspace::studio);
        m_model.importMedia();
    });
    file->addSeparator();
    addItem(file, QStringLiteral("Sync Folder…"), QString(), [this] { m_model.chooseSyncFolder(); });
    addItem(file, QStringLiteral("Stop Syncing"), QString(), [this] { m_model.stopSyncing(); });
    addItem(file, QStringLiteral("Save"), QStringLiteral("Ctrl+S"), [this] { save(); });
    file->addSeparator();
    addItem(file, QStringLiteral("Export…"), QStringLiteral("Ctrl+E"), [this] { m_model.exportProject(); });
    addItem(file, QStringLiteral("Export Current Frame…"), QStringLiteral("Ctrl+Alt+E"), [this] { m_model.saveFrame(); });
    file->addSeparator();
    addItem(file, QStringLiteral("Settings…"), QStringLiteral("Ctrl+,"), [this] {
        if (m_options.openSettings)
            m_options.openSettings();
    });
    file->addSeparator();
    addItem(file, QStringLiteral("Quit"), QStringLiteral("Ctrl+Q"), [this] {
        if (m_options.quit)
            m_options.quit();
    });
}

void StudioMenus::buildEditMenu(QMenuBar& menuBar)
{
    QMenu* edit = addMenu(menuBar, QStringLiteral("Edit"));
    m_undo = addItem(edit, QStringLiteral("Undo"), QStringLiteral("Ctrl+Z"), [this] { m_model.store().undo(); });
    m_redo = addItem(edit, QStringLiteral("Redo"), QStringLiteral("Ctrl+Shift+Z"), [this] { m_model.store().redo(); });
}

void StudioMenus::buildViewMenu(QMenuBar& menuBar)
{
    QMenu* view = addMenu(menuBar, QStringLiteral("View"));
    addItem(view, QStringLiteral("Live Workspace"), QStringLiteral("Ctrl+1"),
            [this] { m_model.setWorkspace(Workspace::live); });
    addItem(view, QStringLiteral("Studio Workspace"), QStringLiteral("Ctrl+2"),
            [this] { m_model.setWorkspace(Workspace::studio); });
}

void StudioMenus::buildClipMenu(QMenuBar& menuBar)
{
    QMenu* clip = addMenu(menuBar, QStringLiteral("Clip"));
    addItem(clip, QStringLiteral("Split at Playhead"), QStringLiteral("Ctrl+B"), [this] { m_model.store().splitAtPlayhead(); });
    addItem(clip, QStringLiteral("Trim Start to Playhead   Q"), QString(),
            [this] { m_model.trimToPlayhead(TrimEdge::leading); });
    addItem(clip, QStringLiteral("Trim End to Playhead   W"), QString(),
            [this] { m_model.trimToPlayhead(TrimEdge::trailing); });
    clip->addSeparator();
    addItem(clip, QStringLiteral("Duplicate"), QStringLiteral("Ctrl+D"), [this] { m_model.store().duplicateSelection(); });
    addItem(clip, QStringLiteral("Delete   ⌫"), QString(), [this] { m_model.store().deleteSelection(); });
    addItem(clip, QStringLiteral("Select All"), QStringLiteral("Ctrl+A"), [this] { selectAll(); });
    clip->addSeparator();
    addItem(clip, QStringLiteral("Add / Remove Keyframe"), QStringLiteral("Alt+K"), [this] { toggleKeyframe(); });
}

void StudioMenus::buildPlaybackMenu(QMenuBar& menuBar)
{
    QMenu* playback = addMenu(menuBar, QStringLiteral("Playback"));
    addItem(playback, QStringLiteral("Play / Pause   Space"), QString(), [this] { m_model.playback().togglePlay(); });
    addItem(playback, QStringLiteral("Previous Cut   ↑"), QString(), [this] { m_model.jumpToCut(false); });
    addItem(playback, QStringLiteral("Next Cut   ↓"), QString(), [this] { m_model.jumpToCut(true); });
    addItem(playback, QStringLiteral("Go to Start   Home"), QString(), [this] { m_model.seek(0); });
    addItem(playback, QStringLiteral("Go to End   End"), QString(),
            [this] { m_model.seek(m_model.store().project().duration()); });
}

void StudioMenus::buildTimelineMenu(QMenuBar& menuBar)
{
    QMenu* timeline = addMenu(menuBar, QStringLiteral("Timeline"));
    addItem(timeline, QStringLiteral("Zoom In"), QStringLiteral("Ctrl+="), [this] { m_model.zoom(zoomStep); });
    addItem(timeline, QStringLiteral("Zoom Out"), QStringLiteral("Ctrl+-"), [this] { m_model.zoom(1 / zoomStep); });
    addItem(timeline, QStringLiteral("Zoom to Fit   Shift+Z"), QString(), [this] { m_model.zoomToFit(); });
    timeline->addSeparator();
    addItem(timeline, QStringLiteral("Snapping   N"), QString(), [this] { m_model.toggleSnapping(); });
}

void StudioMenus::buildSessionMenu(QMenuBar& menuBar)
{
    QMenu* session = addMenu(menuBar, QStringLiteral("Session"));
    addItem(session, QStringLiteral("Mark Moment"), QStringLiteral("Ctrl+M"), [this] { markMoment(); });
}

void StudioMenus::buildSceneMenu(QMenuBar& menuBar)
{
    QMenu* scene = addMenu(menuBar, QStringLiteral("Scene"));
    // The adding items show the Live workspace first; the items on sources
    // never switch it.
    const auto onLive = [this](void (SceneEngine::*operation)()) {
        return [this, operation] {
            m_model.setWorkspace(Workspace::live);
            (m_model.scenes().*operation)();
        };
    };
    addItem(scene, QStringLiteral("New Scene"), QStringLiteral("Ctrl+Shift+N"), onLive(&SceneEngine::addScene));
    scene->addSeparator();
    addItem(scene, QStringLiteral("Add Text"), QString(), onLive(&SceneEngine::addTextSource));
    addItem(scene, QStringLiteral("Add Image…"), QString(), onLive(&SceneEngine::addImageSource));
    addItem(scene, QStringLiteral("Add Colour"), QString(), onLive(&SceneEngine::addColorSource));
    addItem(scene, QStringLiteral("Add Chat"), QString(), [this] { addChat(); });
    scene->addSeparator();
    addItem(scene, QStringLiteral("Copy Source"), QStringLiteral("Ctrl+Alt+C"), [this] {
        if (const std::optional<QUuid> selected = m_model.scenes().selectedSourceID())
            m_model.scenes().copySource(*selected);
    });
    addItem(scene, QStringLiteral("Paste Source"), QStringLiteral("Ctrl+Alt+V"), [this] { m_model.scenes().pasteSources(); });
    scene->addSeparator();
    addItem(scene, QStringLiteral("Remove Selected Source"), QString(), [this] {
        if (const std::optional<QUuid> selected = m_model.scenes().selectedSourceID())
            m_model.scenes().removeSource(*selected);
    });
}

void StudioMenus::addChat()
{
    m_model.setWorkspace(Workspace::live);
    m_model.scenes().addSource(LiveSource::chatSource(0.06, 0.58, 1.0), false);
}

void StudioMenus::buildHelpMenu(QMenuBar& menuBar)
{
    QMenu* help = addMenu(menuBar, QStringLiteral("Help"));
    addItem(help, QStringLiteral("Keyboard Shortcuts"), QStringLiteral("Ctrl+/"), [this] { m_model.setShowsShortcuts(true); });
}

void StudioMenus::updateHistoryItems()
{
    m_undo->setEnabled(!m_model.store().undoStack().isEmpty());
    m_redo->setEnabled(!m_model.store().redoStack().isEmpty());
}

void StudioMenus::save()
{
    m_model.save();
}

void StudioMenus::selectAll()
{
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        line->selectAll();
    } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        text->selectAll();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        plain->selectAll();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) {
        spin->selectAll();
    } else {
        m_model.store().selectAll();
    }
}

void StudioMenus::toggleKeyframe()
{
    EditorStore& store = m_model.store();
    const std::optional<double> start = store.selectedItemStart();
    if (!start)
        return;
    store.toggleItemKeyframes(store.playheadIsOnKeyframe(), store.playhead() - *start);
}

void StudioMenus::markMoment()
{
    if (m_model.session().addMoment(Moment::Origin::marked))
        return;
    // Nothing added while recording: another moment lies within 2 s.
    if (!m_model.live().isRecording())
        m_model.setBanner(QStringLiteral("Go live first — moments mark points in a running stream."));
}

} // namespace olvo
