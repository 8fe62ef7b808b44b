/*
 * Puts zoom and rotation sliders, two quarter-turn buttons and a reset button into a tool panel
 * for the selected clip. The sliders refresh themselves from the store, while turn and reset
 * change the clip's transform through updateSelectedClip. Angles are radians throughout and become
 * degrees only in rotationFormat.
 */
#include "editor/panels/CropPanel.h"

#include "document/EditorStore.h"
#include "ui/PanelActionButton.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <numbers>

namespace olvo {

namespace {

// A quarter-turn button: symbol and label in white on a raised rounded
// rectangle, 28 px high, as wide as it is given.
class TurnButton : public QAbstractButton {
public:
    TurnButton(const QString& symbol, const QString& label, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Measures the text in the font paintEvent uses, then adds 13 and 6, the same numbers it
        // hands to paintPanelButton, and 20 more. Change both places together, or the label may no
        // longer fit.
        return {QFontMetrics(studioFont(13, QFont::DemiBold)).horizontalAdvance(text()) + 13 + 6 + 20, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintPanelButton(painter, rect(), m_symbol, text(),
                         {Theme::raised(), Theme::white(), 10, studioFont(13, QFont::DemiBold), 13, 6},
                         devicePixelRatioF());
    }

private:
    QString m_symbol;
};

} // namespace

CropPanel::CropPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {QStringLiteral("Select a clip to crop"), QStringLiteral("crop"), 176}, true, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 10, 0, 10);
    m_zoom = new ClipPropertySlider(store, ClipProperty::scale, QStringLiteral("Zoom"), 0.2, 4.0, 1, &zoomFormat, this);
    column->addWidget(m_zoom);
    m_rotation = new ClipPropertySlider(store, ClipProperty::rotation, QStringLiteral("Rotation"), -std::numbers::pi,
                                        std::numbers::pi, 0, &rotationFormat, this);
    column->addWidget(m_rotation);

    auto* turns = new QHBoxLayout;
    turns->setContentsMargins(16, 0, 16, 0);
    turns->setSpacing(10);
    m_turnLeft = new TurnButton(QStringLiteral("rotate.left"), QStringLiteral("90° left"), this);
    m_turnRight = new TurnButton(QStringLiteral("rotate.right"), QStringLiteral("90° right"), this);
    // Left is negative and right positive, so one turn each way brings the base back to where it
    // was.
    connect(m_turnLeft, &QAbstractButton::clicked, this, [this] { turn(-std::numbers::pi / 2); });
    connect(m_turnRight, &QAbstractButton::clicked, this, [this] { turn(std::numbers::pi / 2); });
    turns->addWidget(m_turnLeft);
    turns->addWidget(m_turnRight);
    column->addLayout(turns);

    m_reset = new PanelActionButton(QStringLiteral("Reset"), QStringLiteral("arrow.counterclockwise"), false,
                                    [this] { reset(); }, this);
    column->addWidget(m_reset);
    refresh();
}

QString CropPanel::zoomFormat(double scale)
{
    // Two decimals are always shown: 1.5 reads "1.50x".
    return QString::asprintf("%.2fx", scale);
}

QString CropPanel::rotationFormat(double radians)
{
    // Rounds to whole degrees: π/2 reads "90°". The angle is not wrapped, so 3π/2 reads "270°"
    // rather than "-90°".
    return QString::asprintf("%.0f°", radians * 180 / std::numbers::pi);
}

void CropPanel::refreshContent()
{
    m_zoom->refreshFromStore();
    m_rotation->refreshFromStore();
}

void CropPanel::turn(double radians)
{
    // The base turns; keyframes stay, and the angle is not wrapped.
    m_store.updateSelectedClip(true, [radians](VideoClip& clip) { clip.transform.rotation.base += radians; });
}

void CropPanel::reset()
{
    m_store.updateSelectedClip(true, [](VideoClip& clip) {
        // Assigns whole animated values, which drops their keyframes as well; turn, by contrast,
        // adds to the base alone. All three change in one update of the clip.
        clip.transform.position = AnimatedPoint{Point{0, 0}};
        clip.transform.scale = AnimatedNumber{1.0};
        clip.transform.rotation = AnimatedNumber{0.0};
    });
}

} // namespace olvo
