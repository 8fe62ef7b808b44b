#pragma once

#include "streaming/scenes/LiveSource.h"
#include "live/sheets/SourceSheetContext.h"

#include <QDialog>
#include <QUuid>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

namespace olvo {

class LiveController;
class SceneEngine;
class SourceKindSection;

// Edits one source of the active scene: its name, the settings of its kind,
// how its content fills its box, its corners, its box on the canvas, its
// visibility in each produced format and its lock. No cancel and no apply:
// every change goes to the scene engine at once, which saves it and redraws
// the program output. The source is looked up again at every redraw; when
// the active scene has it no more, the sheet says so and writes nothing.
class SourcePropertiesSheet : public QDialog {
    Q_OBJECT

public:
    using Options = SourceSheetOptions;

    // Missing catalogue loaders, image and colour choosers get the defaults.
    SourcePropertiesSheet(SceneEngine& scenes, LiveController& live, const QUuid& sourceID, Options options,
                          QWidget* parent = nullptr);
    ~SourcePropertiesSheet() override;

    static QString kindLabel(LiveSource::Kind kind);
    static QString fitLabel(LiveSource::Fit fit);

    std::optional<LiveSource> currentSource() const;
    const std::vector<ScreenCatalog::Display>& displays() const;
    const std::vector<ScreenCatalog::Window>& windows() const;

    // What tests and screenshots reach.
    QLabel* nameText() const { return m_name; }
    QLabel* kindText() const { return m_kind; }
    QLabel* removedText() const { return m_removed; }
    QPushButton* doneButton() const { return m_done; }
    QLineEdit* nameField() const { return m_nameField; }
    // None while the source is gone.
    SourceKindSection* kindSection() const { return m_section; }
    QWidget* fitCard() const { return m_fitCard; }
    const QList<QAbstractButton*>& fitButtons() const { return m_fitButtons; }
    QSlider* cornerSlider() const { return m_corners; }
    QLabel* cornerValue() const { return m_cornerValue; }
    QLabel* positionNote() const { return m_positionNote; }
    // The toggles shown: one per produced format.
    QList<QCheckBox*> visibilityToggles() const;
    QCheckBox* lockedToggle() const { return m_locked; }
    QList<QPushButton*> positionButtons() const { return m_positionButtons; }

public slots:
    // Draws the sheet again from the engine, the controller and the chat
    // style (the workspace calls it when the chat style changes).
    void refresh();

signals:
    // The displays and windows were read (after the sheet came on screen).
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> load();
    QWidget* makeHeader();
    // The cards of a source of `kind`.
    QWidget* makeBody(LiveSource::Kind kind);
    void refreshBody(const LiveSource& source);

    SourceSheetContext m_context;
    bool m_loading = false;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_kind = nullptr;
    QPushButton* m_done = nullptr;
    QStackedWidget* m_states = nullptr;
    QLabel* m_removed = nullptr;
    QWidget* m_body = nullptr;
    std::optional<LiveSource::Kind> m_bodyKind;
    QLineEdit* m_nameField = nullptr;
    SourceKindSection* m_section = nullptr;
    QWidget* m_fitCard = nullptr;
    QList<QAbstractButton*> m_fitButtons;
    QSlider* m_corners = nullptr;
    QLabel* m_cornerValue = nullptr;
    QLabel* m_positionNote = nullptr;
    QList<QPushButton*> m_positionButtons;
    QCheckBox* m_visible[2] = {nullptr, nullptr}; // horizontal, vertical
    QCheckBox* m_locked = nullptr;
};

} // namespace olvo
