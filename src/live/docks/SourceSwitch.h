#pragma once

#include <QAbstractButton>

namespace olvo {

// The switch face of a source row (visibility per format, lock): a symbol
// at 10 points centred in an 18 × 18 square that takes the click. Its colour
// tells whether it is on and whether it is emphasised (the accent when on
// and emphasised, the secondary text colour otherwise, fainter when off).
class SourceSwitch : public QAbstractButton {
    Q_OBJECT

public:
    SourceSwitch(const QString& symbol, bool isOn, bool isEmphasised, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    bool isOn() const { return m_on; }
    bool isEmphasised() const { return m_emphasised; }
    QColor symbolColour() const;

    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_on;
    bool m_emphasised;
};

} // namespace olvo
