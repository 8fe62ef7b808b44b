#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace olvo {

// A layout that fills rows greedily from left to right and wraps: each
// child at its ideal size (its size hint), aligned to the left and to the
// top of its row; a row is as tall as its tallest child; a child that ends
// exactly at the edge still fits, and the first child of a row never wraps
// (a child wider than the bounds sits alone and overruns them).
class PanelFlow : public QLayout {
    Q_OBJECT

public:
    explicit PanelFlow(int spacing, QWidget* parent = nullptr);
    ~PanelFlow() override;

    // The size the children need in a proposed width (none: unbounded).
    static QSize measure(const QList<QSize>& sizes, std::optional<int> proposedWidth, int spacing);
    // Where each child goes within `bounds`.
    static QList<QRect> place(const QList<QSize>& sizes, const QRect& bounds, int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSize> childSizes() const;

    QList<QLayoutItem*> m_items;
};

} // namespace olvo
