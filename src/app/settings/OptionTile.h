#pragma once

#include <QAbstractButton>

class QVBoxLayout;

namespace olvo {

// A selectable tile: the caller's label on a rounded ground that shows the
// accent while selected. Clicking anywhere on it emits clicked(). Tiles in
// one row share its width.
class OptionTile : public QAbstractButton {
    Q_OBJECT

public:
    explicit OptionTile(QWidget* parent = nullptr);

    // The tile owns the label; it takes no clicks of its own.
    void setLabel(QWidget* label);
    QWidget* label() const { return m_label; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
    QWidget* m_label = nullptr;
    bool m_selected = false;
};

} // namespace olvo
