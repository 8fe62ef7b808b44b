#pragma once

#include <QLabel>

namespace olvo {

// A label that shortens its text to fit a number of lines of its width,
// with an ellipsis at the end or in the middle. It is always as high as
// those lines. text() is what is shown;
// fullText() what was given.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    ElidedLabel(Qt::TextElideMode mode, int maxLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fixHeight();
    void elide();

    Qt::TextElideMode m_mode;
    int m_maxLines;
    QString m_fullText;
};

} // namespace olvo
