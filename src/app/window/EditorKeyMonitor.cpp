#include "app/window/EditorKeyMonitor.h"

#include "app/window/Shuttle.h"
#include "studio/StudioModel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cmath>

namespace olvo {

namespace {

// A widget the user types text into.
bool isTextInput(const QWidget* widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

// A dialog shown over `window` (a sheet on it).
bool hasVisibleDialog(const QWidget* window)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* other : windows) {
        if (other->isVisible() && qobject_cast<const QDialog*>(other) && other->parentWidget()
            && other->parentWidget()->window() == window)
            return true;
    }
    return false;
}

} // namespace

EditorKeyMonitor::EditorKeyMonitor(StudioModel& model, QObject* parent)
    : EditorKeyMonitor(model, Shuttle::shared(), parent)
{
}

EditorKeyMonitor::EditorKeyMonitor(StudioModel& model, Shuttle& shuttle, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_shuttle(shuttle)
{
    qApp->installEventFilter(this);
}

EditorKeyMonitor::~EditorKeyMonitor()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool EditorKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        return handleEditorKey(static_cast<const QKeyEvent&>(*event));
    return QObject::eventFilter(watched, event);
}

bool EditorKeyMonitor::guardsAllow(const QKeyEvent& event) const
{
    // Any guard that fails lets the key pass; the cheap ones go first.
    // Shift is allowed; the keypad and group flags the arrows carry are ignored.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (m_model.workspace() != Workspace::studio)
        return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    if (isTextInput(QApplication::focusWidget()))
        return false;
    if (const QWidget* keyWindow = QApplication::activeWindow()) {
        if (qobject_cast<const QDialog*>(keyWindow) || hasVisibleDialog(keyWindow))
            return false;
        // Keys typed into another window of the program (Settings) are that
        // window's own.
        const auto* owner = qobject_cast<const QWidget*>(parent());
        if (owner && keyWindow != owner->window())
            return false;
    }
    return true;
}

bool EditorKeyMonitor::handleEditorKey(const QKeyEvent& event)
{
    if (!guardsAllow(event))
        return false;
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    // Letters follow the character typed, whatever the layout; the other keys
    // follow the key itself.
    const QString character = event.text().toLower();
    if (!character.isEmpty() && handleCharacter(character, shift))
        return true;
    return handleKey(event.key(), shift);
}

bool EditorKeyMonitor::handleCharacter(const QString& character, bool shift)
{
    if (character == QLatin1String(" ")) {
        m_model.playback().togglePlay();
    } else if (character == QLatin1String("j")) {
        shuttle(-1);
    } else if (character == QLatin1String("k")) {
        m_model.playback().pause();
    } else if (character == QLatin1String("l")) {
        shuttle(+1);
    } else if (character == QLatin1String("q") || character == QLatin1String("i")) {
        m_model.trimToPlayhead(TrimEdge::leading);
    } else if (character == QLatin1String("w") || character == QLatin1String("o")) {
        m_model.trimToPlayhead(TrimEdge::trailing);
    } else if (character == QLatin1String("n")) {
        m_model.toggleSnapping();
    } else if (character == QLatin1String("z") && shift) {
        m_model.zoomToFit();
    } else {
        return false;
    }
    return true;
}

bool EditorKeyMonitor::handleKey(int key, bool shift)
{
    EditorStore& store = m_model.store();
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        store.deleteSelection();
        return true;
    case Qt::Key_Escape:
        store.setMultiSelection({});
        store.setSelection(Selection());
        return true;
    case Qt::Key_Home:
        m_model.seek(0);
        return true;
    case Qt::Key_End:
        m_model.seek(store.project().duration());
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const double frame = 1.0 / double(std::max<qint64>(store.project().frameRate, 1));
        const double step = shift ? 1.0 : frame;
        stepPlayhead(key == Qt::Key_Left ? -step : step);
        return true;
    }
    case Qt::Key_Down:
        m_model.jumpToCut(true);
        return true;
    case Qt::Key_Up:
        m_model.jumpToCut(false);
        return true;
    default:
        return false;
    }
}

void EditorKeyMonitor::shuttle(int direction)
{
    stepPlayhead(m_shuttle.press(direction));
}

void EditorKeyMonitor::stepPlayhead(double seconds)
{
    const double target = m_model.store().playhead() + seconds;
    // The model clamps into the project and seeks the player even when the
    // playhead stays where it is.
    m_model.seek(std::isnan(target) ? 0.0 : target);
}

} // namespace olvo
