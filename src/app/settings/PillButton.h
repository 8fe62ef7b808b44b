#pragma once

#include <QAbstractButton>

namespace olvo {

// A borderless button drawn as a small rounded pill with its title in white:
// on the accent colour (primary) or the raised colour (secondary). It keeps
// its natural size.
class PillButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { primary, secondary };

    PillButton(const QString& title, Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
};

} // namespace olvo
