#pragma once

#include <QAbstractButton>

namespace olvo {

class EditorStore;

// The on/off switch of canvas snapping, bound to the store's
// canvasSnappingEnabled (never the timeline's snapping): a 40 × 40 pt plain
// button whose symbol is white while on and half transparent while off.
class SnapToggleButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 40;

    explicit SnapToggleButton(EditorStore& store, QWidget* parent = nullptr);

    bool isOn() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    EditorStore& m_store;
};

} // namespace olvo
