#pragma once

#include "live/workspace/FinishedRecording.h"

#include <QDialog>
#include <QList>
#include <QUrl>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;

namespace olvo {

// Offered when a stream with a local recording ends: "Edit now" opens the
// chosen recording in the editor (the other one, when the stream went out in
// both formats, becomes a draft), "Keep in drafts" makes a draft of every
// recording file, "Not now" (or Escape) only closes the sheet. From the
// first choice until the workspace calls setBusy(false) (the drafts could
// not be made) the two buttons do nothing and a bar shows the progress.
class FinishedStreamSheet : public QDialog {
    Q_OBJECT

public:
    explicit FinishedStreamSheet(const FinishedRecording& recording, QWidget* parent = nullptr);

    // Which recording "Edit now" opens when both exist.
    bool isVerticalChosen() const { return m_vertical; }
    void setVerticalChosen(bool vertical);

    QAbstractButton* editButton() const { return m_edit; }
    QPushButton* keepButton() const { return m_keep; }
    QPushButton* notNowButton() const { return m_notNow; }
    QLabel* subtitle() const { return m_subtitle; }
    // The picker's two segments, horizontal first; none without a vertical file.
    QList<QAbstractButton*> formatSegments() const;
    QLabel* expiryNote() const { return m_expiry; }
    QProgressBar* progressBar() const { return m_progress; }

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    // The share (0 to 1) of the recordings moved into their drafts.
    void setProgress(double share);

signals:
    // The file to open, and the file to keep as a draft beside it.
    void editChosen(const QUrl& edit, const std::optional<QUrl>& keep);
    // The files to keep as drafts, in order.
    void keepChosen(const QList<QUrl>& files);

private:
    void chooseEdit();
    void chooseKeep();

    FinishedRecording m_recording;
    bool m_vertical = false;
    bool m_busy = false;
    QButtonGroup* m_picker = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_expiry = nullptr;
    QProgressBar* m_progress = nullptr;
    QAbstractButton* m_edit = nullptr;
    QPushButton* m_keep = nullptr;
    QPushButton* m_notNow = nullptr;
};

} // namespace olvo
