#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace olvo {

// A slider that settles on named stops: a header with the title and the
// stop the thumb is on (or will settle on while dragged), a track of one
// diamond per stop under a white diamond thumb, and the stops' names below.
// A drag (a click is a drag of length zero) ends on the nearest stop; the
// owner's `onCommit` hears of it only when that stop differs from `index`.
//
// The stops should not be empty and `index` should lie within them; when
// either is not so, the slider draws nothing and ignores the pointer.
class DiamondStepSlider : public QWidget {
    Q_OBJECT

public:
    struct Binding {
        std::function<int()> get;
        std::function<void(int)> set;
    };

    static constexpr qreal kInset = 9;
    static constexpr int kHeaderHeight = 14;
    static constexpr int kTrackHeight = 24;
    static constexpr int kLabelHeight = 12;
    static constexpr int kRowSpacing = 4;

    DiamondStepSlider(const QString& title, const QStringList& stops, Binding index,
                      std::function<void(int)> onCommit, QWidget* parent = nullptr);

    // The header text of a stop; without it the stop's own name.
    void setDescribe(std::function<QString(int)> describe);

    // The nearest stop of a fraction of the track, among `count` stops.
    static int nearestStop(double fraction, int count);
    // The fraction the thumb stands at: the drag's, else index / (n − 1).
    double currentFraction() const;
    std::optional<double> dragFraction() const { return m_dragFraction; }
    // The x of stop i in a track `width` wide.
    static qreal stopX(int stop, int count, qreal width);
    // The header's value text.
    QString headerValue() const;
    // The stops whose diamonds are filled (those up to the nearest stop).
    int filledStops() const;
    // Whether the stops and index are ones it can draw.
    bool isDrawable() const;
    QRect trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int index() const;
    double fractionAt(qreal x) const;

    QString m_title;
    QStringList m_stops;
    Binding m_index;
    std::function<void(int)> m_onCommit;
    std::function<QString(int)> m_describe;
    std::optional<double> m_dragFraction;
    bool m_dragging = false;
    // The thumb gliding onto its stop after a release.
    std::optional<double> m_glideFraction;
    QVariantAnimation* m_glide = nullptr;
};

} // namespace olvo
