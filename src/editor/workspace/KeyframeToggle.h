#pragma once

#include <QAbstractButton>

namespace olvo {

// The inspector header's one-click keyframe button: a diamond on a raised
// rounded square, filled in the accent colour while the playhead sits on a
// keyframe of the selected item, outlined in white otherwise.
class KeyframeToggle : public QAbstractButton {
    Q_OBJECT

public:
    explicit KeyframeToggle(QWidget* parent = nullptr);

    void setOnKeyframe(bool onKeyframe);
    bool isOnKeyframe() const { return m_onKeyframe; }

    QSize sizeHint() const override { return {26, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_onKeyframe = false;
};

} // namespace olvo
