#pragma once

#include "live/workspace/LiveRoute.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <qcorotask.h>

#include <memory>
#include <optional>

#include <QDialog>

namespace olvo {

class KeepAwake;
class LiveDock;
class LiveStage;
class StreamStatusBar;
class StudioModel;

// The Live workspace: the stage and the audience rail above, the scenes and
// sources, audio and outputs docks below, the status bar at the bottom. It
// holds the one sheet route of the workspace and presents the sheet that
// belongs to it; a finished stream's recording replaces whatever sheet is
// open.
class LiveWorkspace : public QWidget {
    Q_OBJECT

public:
    explicit LiveWorkspace(StudioModel& model, QWidget* parent = nullptr);
    ~LiveWorkspace() override;

    // Whether the computer is kept awake: from connecting until the stream
    // has stopped and the controller is idle again.
    bool isKeepingAwake() const { return m_awake != nullptr; }

    const std::optional<LiveRoute>& route() const { return m_route; }
    // Presents the route's sheet (none closes it); a route with the identity
    // of the one shown keeps the sheet up.
    void setRoute(std::optional<LiveRoute> route);
    QDialog* sheet() const { return m_sheet; }

    LiveStage& stage() const { return *m_stage; }
    StreamStatusBar& statusBar() const { return *m_statusBar; }
    // Whether the workspace has asked for the camera preview yet.
    bool hasRequestedCamera() const { return m_hasRequestedCamera; }
    // Opens the sheet for a source: the face effects sheet for a face-effects
    // source, its properties otherwise.
    void openProperties(const QUuid& id);

    // The slot under the stage's preview where the moment strip goes.
    QWidget* momentStripSlot() const { return m_momentStripSlot; }
    LiveDock* dock(const QString& title) const;

    // The finished-stream sheet's answers: open one file in the editor (and
    // keep the other as a draft), or keep every file as a draft. Each file
    // is moved (not copied) into its draft's folder off the GUI thread, the
    // sheet showing the progress. The sheet closes once all drafts are made;
    // when one cannot be made, its file goes back, the banner says
    // "Couldn't keep the stream recording." and the sheet stays.
    QCoro::Task<> editRecording(QUrl edit, std::optional<QUrl> keep, FinishedRecording recording);
    QCoro::Task<> keepRecordings(QList<QUrl> files, FinishedRecording recording);

signals:
    void routeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeSheet(const LiveRoute& route);
    // Moves `file` into the folder of the draft `id`; `part` of `parts` of
    // the sheet's progress. The new place, none when it cannot be moved.
    QCoro::Task<std::optional<QUrl>> moveIntoDraft(QUrl file, QUuid id, QString identity, int part, int parts);
    // Puts a file moved for a draft that was not made back where it was.
    void moveBack(const QUrl& moved, const QUrl& original, const QUuid& id);
    QCoro::Task<bool> keepRecording(QUrl file, QDateTime startedAt, QString identity, int part, int parts);
    class FinishedStreamSheet* finishedSheet(const QString& identity) const;
    void unbusySheet(const QString& identity);
    // The finished (or left) recording whose sheet went away is not offered
    // again in this run; the next left recording is offered then.
    void letRecordingGo(const FinishedRecording& recording);
    void presentLeftRecording();
    void closeSheetIfShowing(const QString& identity);
    void updateKeepAwake();
    // Starts the camera preview when Live is shown and it is not running.
    void ensureCamera();
    // Stops it when Live is not shown and nothing streams or records.
    void releaseCameraIfIdle();
    void presentFinished();
    void connectMomentStrip();

    StudioModel& m_model;
    std::optional<LiveRoute> m_route;
    QPointer<QDialog> m_sheet;
    QWidget* m_momentStripSlot = nullptr;
    LiveStage* m_stage = nullptr;
    StreamStatusBar* m_statusBar = nullptr;
    bool m_hasRequestedCamera = false;
    QList<LiveDock*> m_docks;
    std::unique_ptr<KeepAwake> m_awake;
};

} // namespace olvo
