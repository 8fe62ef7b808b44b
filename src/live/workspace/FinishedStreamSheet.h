#pragma once

#include "live/workspace/FinishedRecording.h"

#include <QDialog>
#include <QList>
#include <QUrl>

#include <optional>

class QButtonGroup;
class QPushButton;

namespace olvo {

// Offered when a stream with a local recording ends: "Edit now" opens the
// chosen recording in the editor (the other one, when the stream went out in
// both formats, becomes a draft), "Keep in drafts" makes a draft of every
// recording file, "Not now" (or Escape) only closes the sheet.
class FinishedStreamSheet : public QDialog {
    Q_OBJECT

public:
    explicit FinishedStreamSheet(const FinishedRecording& recording, QWidget* parent = nullptr);

    // Which recording "Edit now" opens when both exist.
    bool isVerticalChosen() const { return m_vertical; }
    void setVerticalChosen(bool vertical);

    QPushButton* editButton() const { return m_edit; }
    QPushButton* keepButton() const { return m_keep; }
    QPushButton* notNowButton() const { return m_notNow; }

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
    QButtonGroup* m_picker = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_keep = nullptr;
    QPushButton* m_notNow = nullptr;
};

} // namespace olvo
