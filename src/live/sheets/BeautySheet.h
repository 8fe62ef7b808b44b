#pragma once

#include "streaming/control/BeautySettings.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;

namespace olvo {

// The face-effects sheet: the strengths of skin smoothing and teeth
// whitening, written through the binding at every move of a slider (the
// preview follows them while they move), and a button that turns both off.
// No cancel: "Done" closes the sheet and keeps what was set.
class BeautySheet : public QDialog {
    Q_OBJECT

public:
    // Reads and writes the settings being edited (the live controller's).
    struct Binding {
        std::function<BeautySettings()> read;
        std::function<void(const BeautySettings&)> write;
        // Why there is no camera picture to apply the effects to (none
        // connected, none in the scene); nothing when there is one.
        std::function<std::optional<QString>()> cameraProblem = {};
    };

    // The slider's positions across 0…1 (fine enough to count as stepless).
    static constexpr int sliderSteps = 10000;

    explicit BeautySheet(Binding binding, QWidget* parent = nullptr);

    // "Off" below 0.01, else the strength in whole percent (halves away from 0).
    static QString valueText(double strength);

    // Shows the bound settings again (after a change made elsewhere).
    void refresh();

    QSlider* smoothingSlider() const { return m_smoothing; }
    QSlider* whiteningSlider() const { return m_whitening; }
    QLabel* smoothingValue() const { return m_smoothingValue; }
    QLabel* whiteningValue() const { return m_whiteningValue; }
    QPushButton* turnOffButton() const { return m_turnOff; }
    QPushButton* doneButton() const { return m_done; }
    // Says when there is no camera to apply the effects to.
    QLabel* cameraNote() const { return m_cameraNote; }

private:
    QWidget* makeRow(const QString& title, const QString& symbol, QSlider*& slider, QLabel*& value);
    void write(const BeautySettings& settings);

    Binding m_binding;
    QSlider* m_smoothing = nullptr;
    QSlider* m_whitening = nullptr;
    QLabel* m_smoothingValue = nullptr;
    QLabel* m_whiteningValue = nullptr;
    QPushButton* m_turnOff = nullptr;
    QPushButton* m_done = nullptr;
    QLabel* m_cameraNote = nullptr;
    bool m_refreshing = false;
};

} // namespace olvo
