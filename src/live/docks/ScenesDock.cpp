/*
 * Shows the scene engine's collection as rows and rebuilds all of them whenever the engine reports
 * a change. The buttons, row clicks and menu entries mostly call the engine, and the new state
 * comes back through collectionChanged into refresh(). Renaming is the exception: the id and the
 * draft text live in the dock, because the field itself is replaced on each rebuild, and the
 * rename methods call refresh() themselves.
 */
#include "live/docks/ScenesDock.h"

#include "engine/Theme.h"
#include "live/docks/DockButton.h"
#include "live/docks/DockLook.h"
#include "live/docks/DockRow.h"
#include "streaming/scenes/SceneEngine.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

namespace olvo {

void DockNameField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape stops here, so it does not travel on to a parent that might react to it. Return
        // goes to QLineEdit, which emits returnPressed.
        event->accept();
        emit cancelled();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

ScenesDock::ScenesDock(SceneEngine& scenes, QWidget* parent)
    : LiveDock(QStringLiteral("Scenes"), parent)
    , m_scenes(scenes)
{
    setObjectName(QStringLiteral("scenesDock"));
    m_new = new DockButton(QStringLiteral("plus"), QStringLiteral("New scene"), this);
    m_duplicate = new DockButton(QStringLiteral("plus.square.on.square"), QStringLiteral("Duplicate scene"), this);
    m_delete = new DockButton(QStringLiteral("minus"), QStringLiteral("Delete scene"), this);
    for (DockButton* button : {m_new, m_duplicate, m_delete})
        addAction(button);
    // The two that act on the active scene pass its stored id as it is.
    connect(m_new, &QAbstractButton::clicked, this, [this] { m_scenes.addScene(); });
    connect(m_duplicate, &QAbstractButton::clicked, this,
            [this] { m_scenes.duplicateScene(m_scenes.collection().activeSceneID); });
    connect(m_delete, &QAbstractButton::clicked, this,
            [this] { m_scenes.removeScene(m_scenes.collection().activeSceneID); });

    m_list = new DockList(2, 6, this);
    setContent(m_list);
    connect(&m_scenes, &SceneEngine::collectionChanged, this, &ScenesDock::refresh);
    // The signal only tells of later changes, so the first rows are filled in by hand.
    refresh();
}

// The unchecked cast holds because refresh() is the one place that fills the list, with rows from
// makeRow(). Putting another widget type in the list would break it.
QList<DockRow*> ScenesDock::rows() const
{
    QList<DockRow*> rows;
    for (QWidget* row : m_list->rows())
        rows.append(static_cast<DockRow*>(row));
    return rows;
}

// The draft is loaded before refresh(), since makeRow() builds the field from it. Starting on a
// second scene while another name is open drops the first draft without passing it to the engine.
void ScenesDock::startRename(const QUuid& sceneID)
{
    for (const LiveScene& scene : m_scenes.collection().scenes) {
        if (scene.id == sceneID) {
            m_draftName = scene.name;
            break;
        }
    }
    m_renaming = sceneID;
    refresh();
    if (m_nameField) {
        m_nameField->setFocus();
        m_nameField->selectAll();
    }
}

void ScenesDock::commitRename()
{
    if (!m_renaming)
        return;
    const QUuid id = *m_renaming;
    // The id is copied out first because reset() destroys it. The reset comes before the engine
    // call so that a refresh triggered by the rename already builds a plain label instead of the
    // field.
    m_renaming.reset();
    // The engine publishes a change only when the name is taken.
    m_scenes.renameScene(id, m_draftName);
    // Needed when the engine publishes nothing, for example on a blank name; otherwise the field
    // would stay open.
    refresh();
}

void ScenesDock::cancelRename()
{
    m_renaming.reset();
    refresh();
}

void ScenesDock::refresh()
{
    const SceneCollection& collection = m_scenes.collection();
    setDetail(QString::number(collection.scenes.size()));
    // The last scene cannot be deleted: with one scene the button is off, with two it is on.
    m_delete->setEnabled(collection.scenes.size() > 1);

    // A field rebuilt while it is typed in keeps the keyboard.
    const bool typing = m_nameField && m_nameField->hasFocus();
    // Cleared after the focus was read and before the rows are replaced, so it never keeps
    // pointing at a field of the old rows. makeRow() sets it again if the renamed scene is still
    // in the collection.
    m_nameField = nullptr;
    QList<QWidget*> rows;
    for (qsizetype i = 0; i < collection.scenes.size(); ++i) {
        const LiveScene& scene = collection.scenes[i];
        rows.append(makeRow(int(i), scene.id, scene.name, scene.id == collection.activeSceneID));
    }
    // makeRow() creates rows without a parent, so focus is given back only once the list has taken
    // them.
    m_list->setRows(rows);
    if (typing && m_nameField)
        m_nameField->setFocus();
}

DockRow* ScenesDock::makeRow(int position, const QUuid& id, const QString& name, bool active)
{
    auto* row = new DockRow;
    row->setSelected(active);
    row->setObjectName(QStringLiteral("sceneRow"));

    QLabel* number = makeTextLabel(QString::number(position + 1), monospacedFont(9, QFont::Bold),
                                   active ? Theme::accent() : Theme::secondaryText(), row);
    number->setFixedWidth(14);
    number->setAlignment(Qt::AlignCenter);
    row->items()->addWidget(number);

    // An empty optional equals no id, so without a rename every row takes the label branch.
    if (m_renaming == id) {
        auto* field = new DockNameField(m_draftName, row);
        field->setObjectName(QStringLiteral("sceneNameField"));
        field->setPlaceholderText(QStringLiteral("Scene name"));
        field->setFrame(false);
        field->setFont(studioFont(11, QFont::DemiBold));
        field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                                 .arg(cssColour(Theme::white())));
        // Each keystroke is stored at once, so a rebuild caused by some other scene change brings
        // back the text typed so far.
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { m_draftName = text; });
        connect(field, &QLineEdit::returnPressed, this, &ScenesDock::commitRename);
        connect(field, &DockNameField::cancelled, this, &ScenesDock::cancelRename);
        row->items()->addWidget(field, 1);
        m_nameField = field;
    } else {
        QLabel* label = makeDockLabel(name, studioFont(11, active ? QFont::DemiBold : QFont::Normal),
                                      active ? Theme::white() : Theme::secondaryText(), row);
        label->setObjectName(QStringLiteral("sceneName"));
        row->items()->addWidget(label, 1);
    }

    if (active) {
        QLabel* badge = makeTextLabel(QStringLiteral("ON AIR"), monospacedFont(8, QFont::Bold), Theme::accent(), row);
        badge->setObjectName(QStringLiteral("onAirBadge"));
        row->items()->addWidget(badge);
    }

    // The handlers hold a copy of the id, not a reference to the scene, so they stay valid when
    // the collection changes beneath them.
    connect(row, &DockRow::clicked, this, [this, id] { m_scenes.activateScene(id); });
    connect(row, &DockRow::doubleClicked, this, [this, id] { startRename(id); });
    row->setContextMenu([this, id](QMenu& menu) {
        menu.addAction(QStringLiteral("Rename"), this, [this, id] { startRename(id); });
        menu.addAction(QStringLiteral("Duplicate"), this, [this, id] { m_scenes.duplicateScene(id); });
        menu.addAction(QStringLiteral("Move Up"), this, [this, id] { m_scenes.moveScene(id, -1); });
        menu.addAction(QStringLiteral("Move Down"), this, [this, id] { m_scenes.moveScene(id, +1); });
        menu.addSeparator();
        QAction* remove = menu.addAction(QStringLiteral("Delete"), this, [this, id] { m_scenes.removeScene(id); });
        // The count is read when the menu is filled, not when the row was made.
        remove->setEnabled(m_scenes.collection().scenes.size() >= 2);
    });
    return row;
}

} // namespace olvo
