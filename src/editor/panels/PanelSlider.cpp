/*
 * Turns mouse gestures on a finely stepped track into writes of a double through a pair of
 * functions, and shows the value those functions give back. The track handles the mouse itself and
 * only emits signals; it leaves moving the knob to the panel slider. That answers with
 * startEditing, write and endEditing, so the writes of one gesture fall between an editing-changed
 * true and false. Outside a drag, refresh places the knob from the binding.
 */
#include "editor/panels/PanelSlider.h"

#include "editor/workspace/KeyframeToggle.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <cmath>

namespace olvo {

namespace {

// A value this close to neutral reads as unchanged.
constexpr double kNeutralTolerance = 0.001;

} // namespace

PanelSliderTrack::PanelSliderTrack(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, kSteps);
    setSingleStep(kSteps / 100);
    setPageStep(kSteps / 10);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

int PanelSliderTrack::stepAt(QPoint point) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The knob's middle travels the groove's width less the knob's. With a groove of 210 starting
    // at x 0 and a knob of 10, the span is 200; a point at x 105 has offset 100 and gives step
    // 5000.
    const int span = groove.width() - handle.width();
    const int offset = point.x() - groove.x() - handle.width() / 2;
    // Points beyond either end clamp to that end, and a groove no wider than the knob gives the
    // first step.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(offset, 0, std::max(0, span)),
                                           std::max(1, span));
}

QPoint PanelSliderTrack::pointAt(int step) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The same geometry as stepAt, run backwards: in its example, step 5000 comes back as x 105.
    // The two must change together, or a held knob would jump.
    const int span = std::max(1, groove.width() - handle.width());
    return {groove.x() + handle.width() / 2 + QStyle::sliderPositionFromValue(minimum(), maximum(), step, span),
            height() / 2};
}

void PanelSliderTrack::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and a second press during a drag, go on to the parent and leave the current
    // gesture as it is.
    if (event->button() != Qt::LeftButton || m_dragging) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // A press on the knob takes hold of it where it stands (the value moves
    // only with the pointer); a press beside it on the track moves the knob
    // under the pointer.
    const bool onKnob = handle.contains(at);
    // A knob taken 3 pixels right of its middle keeps an offset of 3, which each later move
    // subtracts, so it doesn't jump to centre itself under the pointer.
    m_grabOffset = onKnob ? at.x() - pointAt(value()).x() : 0;
    m_pressX = at.x();
    m_dragging = true;
    // Must come before the signal: refresh checks isSliderDown, and during the first write it
    // would otherwise set the knob from the binding.
    setSliderDown(true);
    event->accept();
    emit dragStarted(onKnob ? std::nullopt : std::optional<int>(stepAt(at)));
}

void PanelSliderTrack::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    event->accept();
    // Until the pointer leaves the column it was pressed in, the knob stays
    // at its value, between the track's pixels as it may be.
    const QPoint at = event->position().toPoint();
    if (m_pressX && at.x() == *m_pressX)
        return;
    // From here on, coming back to the pressed column counts as a move like any other.
    m_pressX.reset();
    emit dragMoved(stepAt(at - QPoint(m_grabOffset, 0)));
}

void PanelSliderTrack::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) {
        event->ignore();
        return;
    }
    event->accept();
    // Cleared before the signal goes out, so the refresh in endEditing sees the slider up and puts
    // the knob at the stored value.
    m_dragging = false;
    setSliderDown(false);
    emit dragEnded();
}

void PanelSliderTrack::wheelEvent(QWheelEvent* event)
{
    // The wheel scrolls the pane the slider sits in, never the value.
    event->ignore();
}

PanelSlider::PanelSlider(const QString& title, Binding value, double minimum, double maximum, double neutral,
                         Format format, QWidget* parent)
    : QWidget(parent)
    , m_binding(std::move(value))
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_neutral(neutral)
    , m_format(format ? std::move(format) : Format(&PanelSlider::percentFormat))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(1);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    m_title = makeTextLabel(title, studioFont(11, QFont::Medium), Theme::white(), this);
    header->addWidget(m_title);
    header->addStretch(1);
    m_value = makeTextLabel(QString(), studioMonospacedDigitFont(11, QFont::DemiBold), Theme::secondaryText(), this);
    header->addWidget(m_value);
    layout->addLayout(header);

    m_track = new PanelSliderTrack(this);
    layout->addWidget(m_track);
    connect(m_track, &PanelSliderTrack::dragStarted, this, [this](std::optional<int> step) {
        startEditing();
        if (step)
            write(*step);
    });
    connect(m_track, &PanelSliderTrack::dragMoved, this, [this](int step) {
        // Moves that land on the current step write nothing, for example while the pointer is
        // dragged on past an end.
        if (step != m_track->value())
            write(step);
    });
    connect(m_track, &PanelSliderTrack::dragEnded, this, &PanelSlider::endEditing);
    refresh();
}

QString PanelSlider::percentFormat(double value)
{
    return QString::asprintf("%.0f", value * 100);
}

void PanelSlider::setKeyframeToggle(std::function<void()> toggle)
{
    // The function is replaced on each call but the button is made only once. Passing an empty
    // function later leaves the button in place, and a click then does nothing.
    m_toggle = std::move(toggle);
    if (!m_toggle || m_keyframe)
        return;
    m_keyframe = new KeyframeToggle(KeyframeToggle::Look::slider, this);
    // The casts rely on the constructor adding the header row first to a vertical layout; a change
    // of order there must be followed here.
    auto* header = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(0)->layout());
    header->addWidget(m_keyframe);
    connect(m_keyframe, &QAbstractButton::clicked, this, [this] {
        if (m_toggle)
            m_toggle();
    });
}

void PanelSlider::setEditingChanged(std::function<void(bool)> handler)
{
    m_editingChanged = std::move(handler);
}

void PanelSlider::setKeyframeState(bool isKeyframed, bool hasKeyframeHere)
{
    if (!m_keyframe)
        return;
    m_keyframe->setAnimated(isKeyframed);
    m_keyframe->setOnKeyframe(hasKeyframeHere);
}

void PanelSlider::setRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    refresh();
}

void PanelSlider::refresh()
{
    const double value = m_binding.get ? m_binding.get() : 0.0;
    m_value->setText(m_format(value));
    m_valueColour = std::fabs(value - m_neutral) < kNeutralTolerance ? Theme::secondaryText() : Theme::accent();
    setLabelColour(m_value, m_valueColour);
    // During a drag the knob stays with the pointer even if the binding returns another value;
    // only the text shows the difference until release.
    if (!m_track->isSliderDown()) {
        const QSignalBlocker blocker(m_track);
        m_track->setValue(stepFor(value));
    }
}

QString PanelSlider::title() const
{
    return m_title->text();
}

QString PanelSlider::valueText() const
{
    return m_value->text();
}

double PanelSlider::valueAt(int step) const
{
    // Over a range of -1 to 1, step 7500 gives -1 + 2 × 0.75 = 0.5, and stepFor(0.5) returns 7500.
    return m_minimum + (m_maximum - m_minimum) * double(step) / PanelSliderTrack::kSteps;
}

int PanelSlider::stepFor(double value) const
{
    const double span = m_maximum - m_minimum;
    // Written as a negation so that a NaN span is caught as well as an empty or reversed range;
    // this also keeps the division below from dividing by zero.
    if (!std::isfinite(value) || !(span > 0))
        return 0;
    // The knob stands at the nearest end for a value outside the range.
    return int(std::lround(std::clamp((value - m_minimum) / span, 0.0, 1.0) * PanelSliderTrack::kSteps));
}

void PanelSlider::write(int step)
{
    {
        // The knob is moved here because refresh leaves it alone during a drag; blocking its
        // signals keeps valueChanged from going out for it.
        const QSignalBlocker blocker(m_track);
        m_track->setValue(step);
    }
    if (m_binding.set)
        m_binding.set(valueAt(step));
    // Reads the value back through the binding, so the text shows what was stored and not what was
    // asked for.
    refresh();
}

void PanelSlider::startEditing()
{
    if (m_editingChanged)
        m_editingChanged(true);
}

void PanelSlider::endEditing()
{
    // The handler runs before the refresh, so a value it changes on ending is the one shown.
    if (m_editingChanged)
        m_editingChanged(false);
    refresh();
}

} // namespace olvo
