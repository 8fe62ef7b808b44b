#include "app/settings/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace olvo {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, int maxLines, QWidget* parent)
    : QLabel(parent)
    , m_mode(mode)
    , m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(m_maxLines > 1);
    // The height never depends on the text, so layouts need not ask.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fixHeight();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fixHeight();
        elide();
    }
}

void ElidedLabel::fixHeight()
{
    const QMargins margins = contentsMargins();
    setFixedHeight(fontMetrics().lineSpacing() * m_maxLines + margins.top() + margins.bottom());
}

bool ElidedLabel::hasHeightForWidth() const
{
    return false;
}

void ElidedLabel::setFullText(const QString& text)
{
    m_fullText = text;
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

// Lines broken at word gaps hold a little less than their width, so the
// text for several lines is kept a few characters shorter than their sum.
void ElidedLabel::elide()
{
    const QFontMetrics metrics(font());
    const int width = std::max(1, contentsRect().width());
    const int room = m_maxLines == 1 ? width : std::max(1, width * m_maxLines - metrics.averageCharWidth() * 8);
    const QString shown = metrics.elidedText(m_fullText, m_mode, room);
    if (shown != text())
        setText(shown);
}

} // namespace olvo
