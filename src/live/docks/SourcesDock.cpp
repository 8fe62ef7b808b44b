/*
 * Lists the active scene's sources and turns clicks, menus and header buttons into calls on the
 * scene engine. Control runs in a circle: a handler changes the engine, the engine's signals call
 * refresh(), and refresh() builds the rows anew from the engine's state. Handlers can therefore
 * keep the values a row was built with. The displays come by another path: a coroutine reads them
 * and replaces m_displays, which the add menu reads whenever it is built.
 */
#include "live/docks/SourcesDock.h"

#include "engine/Theme.h"
#include "live/docks/DockButton.h"
#include "live/docks/DockLook.h"
#include "live/docks/DockRow.h"
#include "live/docks/SourceIcon.h"
#include "live/docks/SourceSwitch.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/session/LiveController.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace olvo {

namespace {

using Kind = LiveSource::Kind;

// Reads the displays and hands them to the dock, if it is still there.
QCoro::Task<> readDisplays(QPointer<SourcesDock> dock, SourcesDock::DisplayLoader loader,
                           std::function<void(std::vector<ScreenCatalog::Display>)> store)
{
    // The loader and the store callback are taken by value, so they live in the coroutine's frame.
    // A loader that is itself a coroutine lambda keeps its captures for as long as the reading
    // lasts.
    QCoro::Task<std::vector<ScreenCatalog::Display>> reading = loader();
    std::vector<ScreenCatalog::Display> displays = co_await reading;
    // The dock may be destroyed during the wait. The callback holds a plain pointer to it, so it
    // may run only while the QPointer is still set.
    if (dock)
        store(std::move(displays));
}

// With two formats in use the shape of the symbol names the format, so the two switches of a row
// can be told apart. With one format a plain eye is enough.
QString visibilitySymbol(bool dual, LiveFormat format, bool visible)
{
    if (!dual)
        return visible ? QStringLiteral("eye") : QStringLiteral("eye.slash");
    if (format == LiveFormat::horizontal)
        return visible ? QStringLiteral("rectangle.fill") : QStringLiteral("rectangle");
    return visible ? QStringLiteral("rectangle.portrait.fill") : QStringLiteral("rectangle.portrait");
}

// The text names what a click will do, not the present state: a source visible in the vertical
// format of a dual layout gives "Hide in the 9:16 view".
QString visibilityHelp(bool dual, LiveFormat format, bool visible)
{
    const QString verb = visible ? QStringLiteral("Hide") : QStringLiteral("Show");
    if (!dual)
        return verb + QStringLiteral(" in the stream");
    return verb + (format == LiveFormat::horizontal ? QStringLiteral(" in the 16:9 view") : QStringLiteral(" in the 9:16 view"));
}

} // namespace

SourcesDock::SourcesDock(SceneEngine& scenes, LiveController& live, Options options, QWidget* parent)
    : LiveDock(QStringLiteral("Sources"), parent)
    , m_scenes(scenes)
    , m_live(live)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("sourcesDock"));
    // Filling in the default once here lets loadDisplays() call the loader without a check.
    if (!m_options.loadDisplays)
        m_options.loadDisplays = [] { return ScreenCatalog::displays(); };

    m_add = new DockMenuButton(QStringLiteral("Add a source"), [this](QMenu& menu) { buildAddMenu(menu); }, this);
    addAction(m_add);
    // Cameras can be plugged in and displays changed while the dock is open, so both are asked for
    // again here. A display answer that comes after the menu was built shows the next time it is
    // built.
    connect(m_add, &DockMenuButton::shown, this, [this] {
        m_live.refreshCameras();
        loadDisplays();
    });

    struct HeaderButton {
        const char* symbol;
        const char* help;
        std::function<void()> action;
    };
    // The order is a contract: refresh() knows Paste by its index 2 and enables the other five by
    // the selection. Adding or moving an entry means changing that test too. In the moves, -1 is
    // towards the first row, the front, and +1 towards the back.
    const HeaderButton buttons[] = {
        {"slider.horizontal.3", "Properties",
         [this] { withSelection([this](const QUuid& id) { if (m_options.onProperties) m_options.onProperties(id); }); }},
        {"doc.on.doc", "Copy source (Ctrl+Alt+C)",
         [this] { withSelection([this](const QUuid& id) { m_scenes.copySource(id); }); }},
        {"doc.on.clipboard", "Paste into this scene (Ctrl+Alt+V)", [this] { m_scenes.pasteSources(); }},
        {"chevron.up", "Bring forward", [this] { withSelection([this](const QUuid& id) { m_scenes.moveSource(id, -1); }); }},
        {"chevron.down", "Send backward",
         [this] { withSelection([this](const QUuid& id) { m_scenes.moveSource(id, +1); }); }},
        {"minus", "Remove source", [this] { withSelection([this](const QUuid& id) { m_scenes.removeSource(id); }); }},
    };
    for (const HeaderButton& header : buttons) {
        auto* button = new DockButton(QString::fromUtf8(header.symbol), QString::fromUtf8(header.help), this);
        // The connection keeps its own copy of the action, which it needs because the array ends
        // with the constructor.
        connect(button, &QAbstractButton::clicked, this, header.action);
        addAction(button);
        m_buttons.append(button);
    }

    // The empty state and the list share this body, and refresh() shows exactly one of them.
    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("sourcesEmptyState"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(16, 16, 16, 16);
    empty->setSpacing(6);
    QLabel* title = makeTextLabel(QStringLiteral("No sources yet"), studioFont(11, QFont::DemiBold), Theme::white(), m_empty);
    title->setAlignment(Qt::AlignCenter);
    QLabel* hint = makeTextLabel(QStringLiteral("Add a camera, your screen, a window, an image or text with +."),
                                 studioFont(10), Theme::secondaryText(), m_empty);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    empty->addStretch(1);
    empty->addWidget(title);
    empty->addWidget(hint);
    empty->addStretch(1);
    body->addWidget(m_empty);

    m_list = new DockList(2, 6, m_body);
    body->addWidget(m_list);
    setContent(m_body);

    // Each signal covers something a row or button is drawn from: the sources, the selected row,
    // the amber status lines, the number of switches per row, and whether Paste is enabled.
    connect(&m_scenes, &SceneEngine::collectionChanged, this, &SourcesDock::refresh);
    connect(&m_scenes, &SceneEngine::selectedSourceIDChanged, this, &SourcesDock::refresh);
    connect(&m_scenes, &SceneEngine::problemsChanged, this, &SourcesDock::refresh);
    connect(&m_scenes, &SceneEngine::layoutChanged, this, &SourcesDock::refresh);
    connect(&m_scenes, &SceneEngine::copiedSourcesChanged, this, &SourcesDock::refresh);
    // The signals report only later changes, so the first state has to be fetched by hand.
    refresh();
}

// The cast relies on refresh() handing the list nothing but rows from makeRow(). Another kind of
// widget put in the list would make it invalid.
QList<DockRow*> SourcesDock::rows() const
{
    QList<DockRow*> rows;
    for (QWidget* row : m_list->rows())
        rows.append(static_cast<DockRow*>(row));
    return rows;
}

void SourcesDock::showEvent(QShowEvent* event)
{
    LiveDock::showEvent(event);
    // Show events come again each time the dock is hidden and shown. Only the first one loads;
    // after that the add menu asks for fresh displays.
    if (!m_shownOnce) {
        m_shownOnce = true;
        loadDisplays();
    }
}

// The task is not kept, so nothing here waits for it or learns when it ends. The pointer to the
// dock is passed as a QPointer for that reason.
void SourcesDock::loadDisplays()
{
    // Each answer replaces the list: when two loads overlap, the later
    // answer to arrive is the one kept.
    readDisplays(this, m_options.loadDisplays,
                 [this](std::vector<ScreenCatalog::Display> displays) { m_displays = std::move(displays); });
}

void SourcesDock::withSelection(const std::function<void(const QUuid&)>& action)
{
    // The id is a local copy, so the reference given to the action stays valid even when the
    // action removes the source or changes the selection.
    const std::optional<QUuid> selected = m_scenes.selectedSourceID();
    if (selected)
        action(*selected);
}

// The order of the formats is also the order of the switches in a row, horizontal before vertical.
QList<LiveFormat> SourcesDock::formatsInUse() const
{
    const StageLayout& layout = m_scenes.layout();
    if (layout.isDual)
        return {LiveFormat::horizontal, LiveFormat::vertical};
    return {layout.primaryFormat};
}

void SourcesDock::refresh()
{
    const LiveScene& scene = m_scenes.activeScene();
    setDetail(scene.name);

    const bool selected = m_scenes.selectedSourceID().has_value();
    const bool copied = !m_scenes.copiedSources().isEmpty();
    // Paste depends on what was copied, the rest on the selection. With nothing selected and one
    // source copied, only Paste is enabled.
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setEnabled(i == 2 ? copied : selected);

    // The rows are made without a parent and go to the list as one complete set, in the scene's
    // own order. No row is updated in place.
    QList<QWidget*> rows;
    for (const LiveSource& source : scene.sources)
        rows.append(makeRow(source));
    m_list->setRows(rows);
    m_empty->setVisible(scene.sources.isEmpty());
    m_list->setVisible(!scene.sources.isEmpty());
}

DockRow* SourcesDock::makeRow(const LiveSource& source)
{
    const QUuid id = source.id;
    // An empty selection compares unequal to every id, so no row is marked then.
    const bool selected = m_scenes.selectedSourceID() == id;
    const QList<LiveFormat> formats = formatsInUse();
    const bool dual = m_scenes.layout().isDual;
    // The name turns grey only when the source is hidden in all formats in use. Hidden in 16:9 but
    // shown in 9:16, it stays white in a dual layout and is grey when only 16:9 is in use.
    bool shownSomewhere = false;
    for (LiveFormat format : formats)
        shownSomewhere = shownSomewhere || source.isShown(format);

    auto* row = new DockRow;
    row->setObjectName(QStringLiteral("sourceRow"));
    row->setSelected(selected);
    row->items()->addWidget(new SourceIcon(source, 20, row));

    auto* texts = new QWidget(row);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* name = makeDockLabel(source.name, studioFont(11, selected ? QFont::DemiBold : QFont::Normal),
                                 shownSomewhere ? Theme::white() : Theme::secondaryText(), texts);
    name->setObjectName(QStringLiteral("sourceName"));
    column->addWidget(name);
    QLabel* status = nullptr;
    // Face effects have a status line of their own, taken before the problem lookup, so a problem
    // recorded for such a source is not shown here. Without a read callback the default settings
    // decide the text. Other sources get a line only when they have a problem.
    if (source.kind == Kind::faceEffects) {
        BeautySettings beauty;
        if (m_options.beauty.read)
            beauty = m_options.beauty.read();
        const QString text = beauty.anyOn() ? QStringLiteral("On the cameras below")
                                            : QStringLiteral("Set the amounts to turn on");
        status = makeDockLabel(text, studioFont(9), Theme::secondaryText(), texts);
    } else if (const auto problem = m_scenes.problems().constFind(id); problem != m_scenes.problems().cend()) {
        status = makeDockLabel(*problem, studioFont(9), Theme::amber(), texts);
        status->setToolTip(*problem);
    }
    if (status) {
        status->setObjectName(QStringLiteral("sourceStatus"));
        column->addWidget(status);
    }
    // Clicks on the name or status pass through to the row, which would otherwise miss them and
    // not be selected.
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->items()->addWidget(texts, 1);

    for (LiveFormat format : formats) {
        const bool visible = source.isShown(format);
        // The dual flag doubles as the emphasis: switches use the accent colour only when there
        // are two formats to compare.
        auto* toggle = new SourceSwitch(visibilitySymbol(dual, format, visible), visible, dual, row);
        toggle->setObjectName(format == LiveFormat::vertical ? QStringLiteral("verticalSwitch")
                                                             : QStringLiteral("horizontalSwitch"));
        toggle->setToolTip(visibilityHelp(dual, format, visible));
        // The handler sends the opposite of the visibility the row was built with. That stays
        // right because a change in the engine leads to a new row with a new handler.
        connect(toggle, &QAbstractButton::clicked, this,
                [this, id, visible, format] { m_scenes.setVisible(!visible, id, format); });
        row->items()->addWidget(toggle);
    }
    // The state is captured as for the visibility switches. The lock is always emphasised, so a
    // locked source stands out in the accent colour in either layout.
    const bool locked = source.isLocked;
    auto* lock = new SourceSwitch(locked ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"), locked, true, row);
    lock->setObjectName(QStringLiteral("lockSwitch"));
    lock->setToolTip(locked ? QStringLiteral("Unlock") : QStringLiteral("Lock in place"));
    connect(lock, &QAbstractButton::clicked, this, [this, id, locked] { m_scenes.setLocked(!locked, id); });
    row->items()->addWidget(lock);

    connect(row, &DockRow::clicked, this, [this, id] { m_scenes.setSelectedSourceID(id); });
    connect(row, &DockRow::doubleClicked, this, [this, id] {
        if (m_options.onProperties)
            m_options.onProperties(id);
    });
    // The menu is filled later, when the reference into the scene may no longer hold, so the row's
    // callback keeps a copy of the source.
    const LiveSource copy = source;
    row->setContextMenu([this, copy](QMenu& menu) { buildRowMenu(menu, copy); });
    return row;
}

void SourcesDock::buildRowMenu(QMenu& menu, const LiveSource& source)
{
    // The actions capture the id and not the source, since they can run after this function has
    // returned.
    const QUuid id = source.id;
    menu.addAction(QStringLiteral("Properties…"), this, [this, id] {
        if (m_options.onProperties)
            m_options.onProperties(id);
    });
    // Face effects get no Transform menu; the other entries apply to every kind.
    if (source.kind != Kind::faceEffects) {
        using T = SceneEngine::SourceTransform;
        QMenu* transform = menu.addMenu(QStringLiteral("Transform"));
        transform->addAction(QStringLiteral("Fit to canvas"), this, [this, id] { m_scenes.applyTransform(T::fitCanvas, id); });
        transform->addAction(QStringLiteral("Fill canvas"), this, [this, id] { m_scenes.applyTransform(T::fillCanvas, id); });
        transform->addAction(QStringLiteral("Centre"), this, [this, id] { m_scenes.applyTransform(T::centre, id); });
    }
    menu.addAction(QStringLiteral("Copy"), this, [this, id] { m_scenes.copySource(id); });
    QAction* paste = menu.addAction(QStringLiteral("Paste"), this, [this] { m_scenes.pasteSources(); });
    // Read as the menu is built, so it reflects what is copied at that moment.
    paste->setEnabled(!m_scenes.copiedSources().isEmpty());
    menu.addAction(QStringLiteral("Duplicate"), this, [this, id] { m_scenes.duplicateSource(id); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Remove"), this, [this, id] { m_scenes.removeSource(id); });
}

void SourcesDock::buildAddMenu(QMenu& menu)
{
    QMenu* cameras = menu.addMenu(QStringLiteral("Camera"));
    // A disabled entry explains the empty submenu instead of leaving nothing to open.
    if (m_live.cameras().isEmpty()) {
        cameras->addAction(QStringLiteral("No cameras found"))->setEnabled(false);
    } else {
        for (const LiveController::CameraOption& camera : m_live.cameras()) {
            // The camera is captured by value because the controller's list may be refreshed while
            // the menu is open.
            cameras->addAction(camera.name, this, [this, camera] {
                m_scenes.addCameraSource(camera.name, camera.id, camera.isBuiltIn);
            });
        }
    }

    QMenu* displays = menu.addMenu(QStringLiteral("Display"));
    // Before the first answer arrives, or when it is empty, one entry still lets the user add a
    // display.
    if (m_displays.empty()) {
        displays->addAction(QStringLiteral("Main display"), this, &SourcesDock::addMainDisplay);
    } else {
        for (const ScreenCatalog::Display& display : m_displays) {
            displays->addAction(display.name, this,
                                [this, display] { m_scenes.addDisplaySource(display.id, display.name); });
        }
    }

    menu.addAction(QStringLiteral("Window…"), this, [this] {
        if (m_options.onPickWindow)
            m_options.onPickWindow();
    });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Image…"), this, [this] { m_scenes.addImageSource(); });
    menu.addAction(QStringLiteral("Text"), this, [this] { m_scenes.addTextSource(); });
    menu.addAction(QStringLiteral("Colour"), this, [this] { m_scenes.addColorSource(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Chat"), this,
                   [this] { m_scenes.addSource(LiveSource::chatSource(0.06, 0.58, 1.0), false); });
    menu.addAction(QStringLiteral("Face effects"), this, &SourcesDock::addFaceEffects);
    // The test also guards first(), which must not be called on an empty list.
    if (!m_scenes.copiedSources().isEmpty()) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Paste “%1”").arg(m_scenes.copiedSources().first().name), this,
                       [this] { m_scenes.pasteSources(); });
    }
}

void SourcesDock::addMainDisplay()
{
    // Without a catalogue there is no display id to name: the source is
    // left on the main display, whichever that is when it is captured.
    m_scenes.addDisplaySource(0, QStringLiteral("Display"));
    // This counts on the engine selecting the source it has just added. The value is a copy, so
    // the cleared id takes effect only through updateSource(), and the kind check leaves a
    // selection of another kind alone.
    std::optional<LiveSource> added = m_scenes.selectedSource();
    if (added && added->kind == Kind::display) {
        added->displayID.reset();
        m_scenes.updateSource(*added, true);
    }
}

void SourcesDock::addFaceEffects()
{
    m_scenes.addFaceEffectsSource();
    // Both callbacks are needed: without reading, strengths already set could be overwritten. The
    // starting values are written only when both effects are off, so a user with smoothing on and
    // whitening off keeps those settings.
    if (m_options.beauty.read && m_options.beauty.write) {
        const BeautySettings current = m_options.beauty.read();
        if (!BeautySettings::isOn(current.smoothing) && !BeautySettings::isOn(current.teethWhitening))
            m_options.beauty.write(BeautySettings{0.5, 0.3});
    }
    // The strengths are kept outside the scene engine, so its signals do not report the write.
    // Refreshing after it lets the status line show the new values.
    refresh();
    if (m_options.onFaceEffects)
        m_options.onFaceEffects();
}

} // namespace olvo
