#pragma once

#include "streaming/control/LiveFormat.h"
#include "streaming/moments/Moment.h"

#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

class QMenu;

namespace olvo {

class SessionMoments;

// The "SESSION BUFFER" strip of the Live workspace: a short timeline of the
// latest part of the live session with the pictures sampled from the
// stream, a marker per moment and a line at "now". A click on the strip
// marks a moment at that time; a click on a marker asks to open it as a
// clip, and its context menu also adds it to the edit or removes it. While
// the dual format runs, two buttons choose which recording clips are cut
// from. After a stream it keeps the range the stream ended on. No state of
// its own beyond what it draws; it follows the session and its controller.
class MomentStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr double defaultWindow = 600;
    static constexpr int headerHeight = 16;
    static constexpr int rowGap = 5;

    struct Range {
        double start;
        double end;
        double span;
    };

    explicit MomentStrip(SessionMoments& session, double window = defaultWindow, QWidget* parent = nullptr);

    double window() const { return m_window; }
    // The range of the live clock the strip shows now.
    Range range() const;
    // The strip body, below the header.
    QRectF body() const;
    // How many picture cells a body of this size has.
    static int cellCount(double width, double height);
    // The text after "SESSION BUFFER": "last N min" or "not recording".
    QString headerText() const;
    // The moments with a marker and where each marker's bar stands (x in
    // the body).
    struct Marker {
        Moment moment;
        double x;
    };
    std::vector<Marker> markers() const;
    // "marked at 00:01:23 — click to cut".
    static QString markerHelp(const Moment& moment);
    // Where each format button lies (dual format only); empty otherwise.
    std::vector<std::pair<LiveFormat, QRectF>> formatButtons() const;

    // The marker's menu: "Open as a clip", "Add to the current edit", "Remove marker".
    QMenu* makeMarkerMenu(const Moment& moment, QWidget* parent);

    QSize sizeHint() const override { return {600, 64}; }

signals:
    void openRequested(const olvo::Moment& moment);
    void addToEditRequested(const olvo::Moment& moment);
    // A sentence for the studio's banner.
    void bannerRequested(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<Marker> markerAt(QPointF point) const;
    void paintHeader(QPainter& painter);
    void paintBody(QPainter& painter);

    SessionMoments& m_session;
    double m_window;
};

} // namespace olvo
