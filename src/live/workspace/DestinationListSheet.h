#pragma once

#include "streaming/control/StreamDestination.h"

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QUuid>

#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace olvo {

class DestinationEditor;
class DestinationStore;
class LiveController;

// The sheet of the destinations route: the stored destinations with their
// state, the selected one checked, a new destination for each platform, and
// the destination editor on a page of its own. Everything it changes goes
// through the destination store. A destination that takes part in the
// running stream cannot be deleted from here.
class DestinationListSheet : public QDialog {
    Q_OBJECT

public:
    DestinationListSheet(DestinationStore& store, LiveController& live, std::optional<QUuid> editing,
                         QWidget* parent = nullptr);

    // The editor page, while it is shown.
    DestinationEditor* editor() const { return m_editor; }
    // The list page's rows: one per stored destination, in the store's order.
    QList<QWidget*> destinationRows() const;
    QList<QWidget*> addRows() const;
    QLabel* errorMessage() const { return m_error; }

    // Tapping a row: selects its destination and opens it in the editor.
    void openRow(int position);
    // Tapping an add row: a new, not yet stored destination in the editor.
    void addDestination(StreamDestination::Platform platform);
    // The list's delete action: removes the destinations at these positions
    // (taken from the list as it is now), except those the running stream
    // uses. Returns how many were removed.
    int removeRows(const QList<int>& positions);
    bool canDelete(const QUuid& id) const;
    void showList();

private:
    void rebuildList();
    void openEditor(const StreamDestination& destination);
    void save(const StreamDestination& destination, const QString& key);
    void remove(const StreamDestination& destination);
    void showKeyError(QCoro::Task<> removal);
    void updateDeleteGuards();

    DestinationStore& m_store;
    LiveController& m_live;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_error = nullptr;
    DestinationEditor* m_editor = nullptr;
    QList<QWidget*> m_destinationRows;
    QList<QWidget*> m_addRows;
};

} // namespace olvo
