#pragma once

#include <QList>
#include <QUrl>
#include <QUuid>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace olvo {

class ClipRow;
class EmptyHint;
class StudioModel;

// The library's Media tab: one row per main-track clip of the open project
// (or the empty hint while there is none) over the import button. Files
// dropped on it are imported in the order they were dropped.
class MediaList : public QWidget {
    Q_OBJECT

public:
    explicit MediaList(StudioModel& model, QWidget* parent = nullptr);

    QList<ClipRow*> rows() const { return m_rows; }
    EmptyHint* emptyHint() const { return m_emptyHint; }
    QPushButton* importButton() const { return m_importButton; }

    // Shows the open panel for media files; the chosen ones are imported.
    void chooseFilesToImport();
    // Imports `urls` in order into the open project, then rebuilds the
    // preview once (also for an empty list). Failures go to the banner.
    void importFiles(const QList<QUrl>& urls);
    // The local files among a drop's URLs, in order.
    static QList<QUrl> droppedFiles(const QList<QUrl>& urls);

signals:
    // An import started by this list has finished.
    void importFinished();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    void select(const QUuid& clipID);

    StudioModel& m_model;
    QVBoxLayout* m_bodyLayout = nullptr;
    QScrollArea* m_scroll = nullptr;
    EmptyHint* m_emptyHint = nullptr;
    QList<ClipRow*> m_rows;
    QList<QUuid> m_rowIDs;
    QPushButton* m_importButton = nullptr;
};

} // namespace olvo
