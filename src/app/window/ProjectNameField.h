#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace olvo {

class StudioModel;

// The open project's name in the workspace bar. A double click turns it into
// a text field holding the name; Return or moving the focus away renames the
// project, Esc leaves the name as it was.
class ProjectNameField : public QWidget {
    Q_OBJECT

public:
    explicit ProjectNameField(StudioModel& model, QWidget* parent = nullptr);

    bool isEditing() const { return m_isEditing; }
    QLabel* nameLabel() const { return m_label; }
    QLineEdit* editor() const { return m_editor; }

    // What a double click does: the name goes into the field, which takes
    // the focus.
    void beginEditing();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commit();
    void cancel();
    void showName();
    void showLabel();

    StudioModel& m_model;
    QLabel* m_label;
    QLineEdit* m_editor;
    bool m_isEditing = false;
};

} // namespace olvo
