#pragma once

#include <QColor>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace olvo {

class KeyframeToggle;

// The track of a panel slider: a continuous slider whose press, drag and
// release are its own (a press anywhere on the track jumps there and starts
// a drag), so that one gesture is exactly one press … release.
class PanelSliderTrack : public QSlider {
    Q_OBJECT

public:
    static constexpr int kSteps = 10000;

    explicit PanelSliderTrack(QWidget* parent = nullptr);

    // The track position of the step under a point of the widget.
    int stepAt(QPoint point) const;
    // The point at the middle of the knob when it stands on `step`.
    QPoint pointAt(int step) const;

signals:
    // The step to go to at once: none when the press took hold of the knob.
    void dragStarted(std::optional<int> step);
    void dragMoved(int step);
    void dragEnded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool m_dragging = false;
    int m_grabOffset = 0; // from the knob's middle to where it was taken hold of
    std::optional<int> m_pressX; // until the first move away from the press
};

// A labelled continuous slider of a tool panel: the title, the value text
// (accent once the value is away from neutral), an optional keyframe button,
// and the track. It owns no model: it reads its value through `Binding::get`
// whenever it is refreshed and writes every movement of a drag through
// `Binding::set`. It neither clamps nor rounds the value.
class PanelSlider : public QWidget {
    Q_OBJECT

public:
    struct Binding {
        std::function<double()> get;
        std::function<void(double)> set;
    };
    using Format = std::function<QString(double)>;

    PanelSlider(const QString& title, Binding value, double minimum, double maximum, double neutral,
                Format format = {}, QWidget* parent = nullptr);

    // The value × 100 printed with no decimals (0.25 shows as 25).
    static QString percentFormat(double value);

    // Shows the keyframe button, which runs `toggle` when clicked.
    void setKeyframeToggle(std::function<void()> toggle);
    // Told true when a drag starts and false when it ends.
    void setEditingChanged(std::function<void(bool)> handler);
    void setKeyframeState(bool isKeyframed, bool hasKeyframeHere);
    void setRange(double minimum, double maximum);
    // Reads the value again and shows it.
    void refresh();

    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    QString title() const;
    QString valueText() const;
    QColor valueColour() const { return m_valueColour; }
    PanelSliderTrack* track() const { return m_track; }
    // Null without a keyframe toggle.
    KeyframeToggle* keyframeButton() const { return m_keyframe; }

private:
    double valueAt(int step) const;
    int stepFor(double value) const;
    void write(int step);
    void startEditing();
    void endEditing();

    Binding m_binding;
    double m_minimum;
    double m_maximum;
    double m_neutral;
    Format m_format;
    std::function<void()> m_toggle;
    std::function<void(bool)> m_editingChanged;
    QColor m_valueColour;

    QLabel* m_title = nullptr;
    QLabel* m_value = nullptr;
    KeyframeToggle* m_keyframe = nullptr;
    PanelSliderTrack* m_track = nullptr;
};

} // namespace olvo
