#pragma once

#include <QAbstractButton>
#include <QPainterPath>

namespace olvo {

// A diamond (a square standing on a corner) around `centre`, reaching `half`
// px from it up, down, left and right: the keyframe mark.
QPainterPath keyframeDiamond(QPointF centre, qreal half);

// A one-click keyframe button drawn as a diamond, filled while the playhead
// sits on a keyframe.
//
// The inspector header's look is a diamond on a raised rounded square, filled
// in the accent colour on a keyframe and outlined in white otherwise. The
// panel sliders' look is the bare diamond on a 20 × 20 square, in the accent
// colour while the property is animated and in the secondary colour
// otherwise; its accessible name says what a click does.
class KeyframeToggle : public QAbstractButton {
    Q_OBJECT

public:
    enum class Look { header, slider };

    explicit KeyframeToggle(QWidget* parent = nullptr);
    KeyframeToggle(Look look, QWidget* parent);

    void setOnKeyframe(bool onKeyframe);
    bool isOnKeyframe() const { return m_onKeyframe; }
    // Whether the property has keyframes at all (the slider look's colour).
    void setAnimated(bool animated);
    bool isAnimated() const { return m_animated; }
    Look look() const { return m_look; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void describe();

    Look m_look = Look::header;
    bool m_onKeyframe = false;
    bool m_animated = false;
};

} // namespace olvo
