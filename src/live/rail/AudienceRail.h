#pragma once

#include "streaming/chat/ChatMessage.h"
#include "streaming/session/LiveController.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QWidget>

namespace olvo {

class ChatFeed;

// A section title of the rail: upper-cased, small, bold and monospaced.
class PaneHeader : public QLabel {
    Q_OBJECT
public:
    explicit PaneHeader(const QString& title, QWidget* parent = nullptr);
};

// A stat tile: a value in its tint over a small label, on a raised
// rounded face that takes the width it is given.
class Stat : public QWidget {
    Q_OBJECT
public:
    Stat(const QString& label, const QColor& tint, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;
    void setTint(const QColor& tint);
    QLabel* valueLabel() const { return m_value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_value;
};

// The column beside the stage: the stream's health (the time since going
// live and the bit rate; the frame rate that really goes out and the frames
// the viewers lost, with a warning when an output falls behind; all "—"
// unless live, or the figures of a recording that runs on after its
// stream) and the chat of every destination. The chat list comes from the
// live controller through setChatMessages.
class AudienceRail : public QWidget {
    Q_OBJECT

public:
    explicit AudienceRail(LiveController& live, QWidget* parent = nullptr);

    void setChatMessages(const QList<ChatMessage>& messages);
    // What the health tiles show (taken from the controller as it changes).
    void setHealth(LiveController::Phase phase, double elapsed, int kbps);

    // What the pace tiles and the warning show: the live outputs' lowest
    // frame rate, the stream's lost pictures (`dropped`, the controller's
    // count), and the warning when outputs fall behind `frameRate`.
    void setPace(LiveController::Phase phase, const QList<LiveController::Output>& outputs, double frameRate,
                 int64_t dropped);
    // The four tiles show the figures of a recording that runs on after
    // its stream.
    void setRecordingFigures(const LiveController::RecordingFigures& figures);

    static QString elapsedText(LiveController::Phase phase, double elapsed);
    static QString kbpsText(LiveController::Phase phase, int kbps);
    static QString fpsText(LiveController::Phase phase, const QList<LiveController::Output>& outputs);
    static QString droppedText(LiveController::Phase phase, const QList<LiveController::Output>& outputs,
                               int64_t dropped);
    // The warning, empty while every live output keeps up.
    static QString behindText(LiveController::Phase phase, const QList<LiveController::Output>& outputs,
                              double frameRate);

    Stat* elapsedStat() const { return m_elapsed; }
    Stat* kbpsStat() const { return m_kbps; }
    Stat* fpsStat() const { return m_fps; }
    Stat* droppedStat() const { return m_dropped; }
    QLabel* behindLabel() const { return m_behind; }
    ChatFeed* chatFeed() const { return m_feed; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followController();

    LiveController& m_live;
    Stat* m_elapsed = nullptr;
    Stat* m_kbps = nullptr;
    Stat* m_fps = nullptr;
    Stat* m_dropped = nullptr;
    QLabel* m_behind = nullptr;
    ChatFeed* m_feed = nullptr;
};

} // namespace olvo
