#pragma once

#include <QWidget>

namespace olvo {

// The logo mark: two rounded squares in the accent colour, the one behind
// at 55 % opacity shifted up and right, the one in front shifted down and
// left.
class OlvoMark : public QWidget {
    Q_OBJECT

public:
    // `side`: edge of each square; `offset`: shift of each from the centre.
    OlvoMark(qreal side, qreal offset, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_side;
    qreal m_offset;
};

} // namespace olvo
