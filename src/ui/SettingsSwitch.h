#pragma once

#include <QAbstractButton>

namespace olvo {

// An on/off switch: a pill-shaped track, tinted with the accent while on,
// with a round knob. Checkable; toggled() reports each click.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace olvo
