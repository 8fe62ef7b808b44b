#pragma once

#include "streaming/control/LiveSettings.h"
#include "streaming/control/StreamDestination.h"
#include "live/docks/LiveDock.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class QLabel;

namespace olvo {

class DestinationStore;
class DockButton;
class DockList;
class DockRow;
class IconTile;
class LiveController;
class PlatformTile;
class SettingsSwitch;

// The stream targets of the Live workspace: one row per stored destination
// (its logo, name, state, format choice in the dual format and on/off
// switch), then the local recording with its switch and size estimate.
// Switching a destination on or off edits the set that goes live; while the
// stream runs it also connects or disconnects that destination alone.
class OutputsDock : public LiveDock {
    Q_OBJECT

public:
    // None asks for a new destination; a destination asks to edit it.
    using EditCallback = std::function<void(const std::optional<StreamDestination>&)>;

    OutputsDock(LiveController& live, DestinationStore& destinations, EditCallback onEdit, QWidget* parent = nullptr);

    // What a destination row shows under its name, and in which colour.
    struct StateText {
        QString text;
        QColor colour;
    };
    StateText stateText(const StreamDestination& destination) const;
    // "≈ 19 MB / MIN" for the standard quality and 128 kbit/s of sound.
    static int megabytesPerMinute(const LiveSettings& settings);

    DockButton* addButton() const { return m_addButton; }
    // The wide add button shown while there are no destinations (else null).
    QAbstractButton* emptyAddButton() const { return m_emptyAdd; }

    struct DestinationRow {
        QUuid id;
        DockRow* row = nullptr;
        PlatformTile* tile = nullptr;
        QLabel* name = nullptr;
        QLabel* state = nullptr;
        QWidget* formatChoice = nullptr; // only in the dual format
        QAbstractButton* horizontal = nullptr;
        QAbstractButton* vertical = nullptr;
        SettingsSwitch* onOff = nullptr;
    };
    const QList<DestinationRow>& destinationRows() const { return m_rows; }

    DockRow* recordingRow() const { return m_recordingRow; }
    QLabel* recordingText() const { return m_recordingText; }
    SettingsSwitch* recordingSwitch() const { return m_recordingSwitch; }

    // The switch of a destination row turned to `on`.
    void switchDestination(const StreamDestination& destination, bool on);
    // "Delete" of a destination row: nothing while it takes part in the
    // running stream.
    void deleteDestination(const QUuid& id);

private:
    std::optional<StreamDestination> stored(const QUuid& id) const;
    void edit(const QUuid& id);
    void refresh();
    DestinationRow makeRow(const StreamDestination& destination);
    void showRow(DestinationRow& row, const StreamDestination& destination);
    DockRow* makeRecordingRow();
    void showRecording();

    LiveController& m_live;
    DestinationStore& m_destinations;
    EditCallback m_onEdit;
    DockButton* m_addButton = nullptr;
    DockList* m_list = nullptr;
    QAbstractButton* m_emptyAdd = nullptr;
    QList<DestinationRow> m_rows;
    bool m_rowsDual = false;
    DockRow* m_recordingRow = nullptr;
    IconTile* m_recordingTile = nullptr;
    QLabel* m_recordingTitle = nullptr;
    QLabel* m_recordingText = nullptr;
    SettingsSwitch* m_recordingSwitch = nullptr;
};

} // namespace olvo
