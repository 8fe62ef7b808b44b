#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

namespace olvo {

// A small square or tile button of a tool panel drawn as one face: a rounded
// rectangle of `fill` (with a border inside it when `border` is not
// transparent), and on it a symbol or a text, with a label under it when
// there is one. The owner sets the face anew when its state changes.
class PanelFaceButton : public QAbstractButton {
    Q_OBJECT

public:
    struct Face {
        QString symbol;   // a symbol name, drawn when set
        int symbolSize = 12;
        QString glyph;    // a text drawn in `glyphFont` (an emoji, a sample), when set
        QFont glyphFont;
        QString label;    // the small line under the symbol or glyph
        QFont labelFont;
        QColor fill;
        QColor content;   // symbol, glyph and label
        QColor border = Qt::transparent;
        qreal radius = 10;
    };

    PanelFaceButton(const Face& face, QSize size, QWidget* parent = nullptr);

    void setFace(const Face& face);
    const Face& face() const { return m_face; }

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Face m_face;
    QSize m_size;
};

} // namespace olvo
