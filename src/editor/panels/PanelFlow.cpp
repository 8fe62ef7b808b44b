/*
 * Arranges children in wrapping rows, with the arithmetic in two static functions that work on
 * plain sizes: measure answers the size questions and place yields the rectangles. Both break rows
 * by the same test, so the height reported for a width matches the rows setGeometry later lays
 * out. childSizes feeds both and leaves out hidden widgets.
 */
#include "editor/panels/PanelFlow.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace olvo {

PanelFlow::PanelFlow(int spacing, QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

PanelFlow::~PanelFlow()
{
    // The layout owns its items; takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

QSize PanelFlow::measure(const QList<QSize>& sizes, std::optional<int> proposedWidth, int spacing)
{
    // Sums run in 64 bits, so a position near the int maximum can't overflow before it is
    // compared.
    const long long limit = proposedWidth ? *proposedWidth : std::numeric_limits<int>::max();
    long long x = 0;
    long long y = 0;
    long long rowHeight = 0;
    long long widest = 0;
    for (const QSize& size : sizes) {
        // With limit 100, spacing 10 and widths 40, 50 and 30, the second child ends at 50 + 50 =
        // 100 and stays; the third would end at 110 + 30 = 140 and wraps.
        if (x > 0 && x + size.width() > limit) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        widest = std::max(widest, x + size.width());
        x += size.width() + spacing;
        rowHeight = std::max<long long>(rowHeight, size.height());
    }
    return {int(std::min(limit, widest)), int(y + rowHeight)};
}

QList<QRect> PanelFlow::place(const QList<QSize>& sizes, const QRect& bounds, int spacing)
{
    QList<QRect> places;
    int x = bounds.left();
    int y = bounds.top();
    int rowHeight = 0;
    // QRect::right() is one less than left plus width, so the edge is computed here to let a child
    // that ends exactly on it stay.
    const int right = bounds.left() + bounds.width();
    for (const QSize& size : sizes) {
        if (x > bounds.left() && x + size.width() > right) {
            y += rowHeight + spacing;
            x = bounds.left();
            rowHeight = 0;
        }
        places.append(QRect(QPoint(x, y), size));
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return places;
}

void PanelFlow::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int PanelFlow::count() const
{
    return int(m_items.size());
}

QLayoutItem* PanelFlow::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* PanelFlow::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations PanelFlow::expandingDirections() const
{
    return {};
}

bool PanelFlow::hasHeightForWidth() const
{
    return true;
}

QList<QSize> PanelFlow::childSizes() const
{
    QList<QSize> sizes;
    for (QLayoutItem* item : m_items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        sizes.append(item->sizeHint());
    }
    return sizes;
}

int PanelFlow::heightForWidth(int width) const
{
    return measure(childSizes(), width, spacing()).height();
}

QSize PanelFlow::sizeHint() const
{
    return measure(childSizes(), std::nullopt, spacing());
}

QSize PanelFlow::minimumSize() const
{
    // As narrow as the widest child; the height at a given width comes from
    // heightForWidth.
    QSize least;
    for (const QSize& size : childSizes())
        least = least.expandedTo(size);
    return least;
}

void PanelFlow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QSize> sizes = childSizes();
    const QList<QRect> places = place(sizes, rect, spacing());
    qsizetype i = 0;
    for (QLayoutItem* item : m_items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        // The index advances only for shown items, in the order childSizes listed them; the two
        // skip tests must stay the same or children get each other's places.
        item->setGeometry(places[i++]);
    }
}

} // namespace olvo
