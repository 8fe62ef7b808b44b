#include "app/window/ProjectNameField.h"

#include "engine/Theme.h"
#include "studio/StudioModel.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>

namespace olvo {

namespace {

QString rgb(const QColor& colour)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

} // namespace

ProjectNameField::ProjectNameField(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    const QFont font = studioFont(12, QFont::Medium);
    m_label = makeTextLabel(QString(), font, Theme::secondaryText(), this);
    m_label->setToolTip(QStringLiteral("Double-click to rename"));
    // A long name gives way (clipped) before the bar outgrows the window.
    m_label->setMinimumWidth(40);
    // Double clicks reach the field through the label.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_editor = new QLineEdit(this);
    m_editor->setFont(font);
    m_editor->setPlaceholderText(QStringLiteral("Project name"));
    m_editor->setFixedWidth(220);
    m_editor->setFrame(false);
    m_editor->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: %1; border: none;"
                                           " border-radius: 5px; padding: 3px 6px; }")
                                .arg(rgb(Theme::raised())));
    m_editor->installEventFilter(this);
    connect(m_editor, &QLineEdit::returnPressed, this, &ProjectNameField::commit);

    // Only the shown one of the two takes room in the bar.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_label);
    row->addWidget(m_editor);
    m_editor->hide();

    connect(&m_model.store(), &EditorStore::projectChanged, this, &ProjectNameField::showName);
    showName();
}

void ProjectNameField::showName()
{
    m_label->setText(m_model.store().project().name);
}

void ProjectNameField::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_isEditing)
        beginEditing();
    QWidget::mouseDoubleClickEvent(event);
}

void ProjectNameField::beginEditing()
{
    m_editor->setText(m_model.store().project().name);
    m_isEditing = true;
    m_label->hide();
    m_editor->show();
    m_editor->selectAll();
    m_editor->setFocus(Qt::OtherFocusReason);
}

bool ProjectNameField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
            && m_isEditing) {
            cancel();
            return true;
        }
        if (event->type() == QEvent::FocusOut && m_isEditing)
            commit();
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectNameField::commit()
{
    if (!m_isEditing)
        return;
    // Cleared first, so the focus loss that hiding the field causes does nothing.
    m_isEditing = false;
    const QString draft = m_editor->text();
    showLabel();
    m_model.renameProject(m_model.store().project().id, draft);
    showName();
}

void ProjectNameField::cancel()
{
    m_isEditing = false;
    showLabel();
}

void ProjectNameField::showLabel()
{
    const bool hadFocus = m_editor->hasFocus();
    m_editor->hide();
    m_label->show();
    // The focus goes back to the window rather than to the next control.
    if (hadFocus && window())
        window()->setFocus(Qt::OtherFocusReason);
}

} // namespace olvo
