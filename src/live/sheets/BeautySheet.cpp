/*
 * Lets the user set two face-effect strengths, with the binding as the only store of their values.
 * A slider move reads the current settings, replaces one strength and passes them to write, which
 * stores them and calls refresh. refresh then reads the binding again and sets the sliders, the
 * texts, the turn-off button and the camera note from it. As setting a slider also fires its
 * change signal, m_refreshing marks that phase and write ignores what arrives during it.
 */
#include "live/sheets/BeautySheet.h"

#include "engine/Theme.h"
#include "live/sheets/SheetLook.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace olvo {

// The negated test also sends NaN to "Off". 0.004 gives "Off", 0.01 gives "1%", and 0.125 becomes
// 12.5 and rounds to "13%".
QString BeautySheet::valueText(double strength)
{
    if (!(strength >= 0.01))
        return tr("Off");
    return QStringLiteral("%1%").arg(qint64(std::round(strength * 100)));
}

BeautySheet::BeautySheet(Binding binding, QWidget* parent)
    : QDialog(parent)
    , m_binding(std::move(binding))
{
    setWindowTitle(tr("Face effects"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr("Face effects"), this);
    title->setFont(studioFont(14, QFont::Bold));
    sheetBackdrop(*this);
    header->addWidget(title);
    header->addStretch(1);
    m_done = new QPushButton(tr("Done"), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_done);
    layout->addLayout(header);

    m_cameraNote = new QLabel(this);
    m_cameraNote->setObjectName(QStringLiteral("cameraNote"));
    m_cameraNote->setWordWrap(true);
    m_cameraNote->setFont(studioFont(11, QFont::DemiBold));
    m_cameraNote->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::amber().name()));
    m_cameraNote->hide();
    layout->addWidget(m_cameraNote);

    auto* group = new QWidget(this);
    group->setObjectName(QStringLiteral("beautyGroup"));
    group->setStyleSheet(QStringLiteral("#beautyGroup { background: %1; border-radius: 10px; }")
                             .arg(Theme::surface().name()));
    auto* rows = new QVBoxLayout(group);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(8);
    // makeRow fills in the slider and value pointers, so both rows have to exist before the
    // connections further down use them.
    rows->addWidget(makeRow(tr("Smooth skin"), QStringLiteral("sparkles"), m_smoothing, m_smoothingValue));
    rows->addWidget(makeRow(tr("Whiten teeth"), QStringLiteral("mouth"), m_whitening, m_whiteningValue));
    layout->addWidget(group);

    auto* footer = new QLabel(tr("Smoothing evens out acne and skin texture on faces only, keeping eyes and edges "
                                 "sharp. Applies to the preview, the stream and clips you film."),
                              this);
    footer->setWordWrap(true);
    footer->setFont(studioFont(11));
    footer->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryText().name()));
    layout->addWidget(footer);

    m_turnOff = new QPushButton(tr("Turn off face effects"), this);
    m_turnOff->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::accent().name()));
    // Zero for both strengths goes the same way as a slider move, so the sliders and texts follow
    // through refresh.
    connect(m_turnOff, &QPushButton::clicked, this, [this] { write(BeautySettings {0, 0}); });
    layout->addWidget(m_turnOff, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // Starts from the settings as bound now, so that moving one slider keeps the other strength.
    // Position 2500 of 10000 is stored as 0.25.
    connect(m_smoothing, &QSlider::valueChanged, this, [this](int position) {
        BeautySettings settings = m_binding.read();
        settings.smoothing = double(position) / sliderSteps;
        write(settings);
    });
    connect(m_whitening, &QSlider::valueChanged, this, [this](int position) {
        BeautySettings settings = m_binding.read();
        settings.teethWhitening = double(position) / sliderSteps;
        write(settings);
    });
    sheetFrame(*this, 380, 280);
    // Comes last because it touches all the widgets made above; the sheet opens showing the bound
    // values.
    refresh();
}

// Builds one line of icon, title and value text with a slider below. The slider and the value
// label are handed back through the reference parameters, and row owns them as their parent.
QWidget* BeautySheet::makeRow(const QString& title, const QString& symbol, QSlider*& slider, QLabel*& value)
{
    auto* row = new QWidget(this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    auto* line = new QHBoxLayout;
    auto* icon = new QLabel(row);
    icon->setPixmap(symbolPixmap(symbol, 14, Theme::white()));
    line->addWidget(icon);
    auto* label = new QLabel(title, row);
    label->setFont(studioFont(13));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::white().name()));
    line->addWidget(label);
    line->addStretch(1);
    value = new QLabel(row);
    value->setFont(studioMonospacedDigitFont(12));
    value->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryText().name()));
    // A minimum width and right alignment keep short texts such as "Off" and "5%" ending at the
    // same edge.
    value->setMinimumWidth(40);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(value);
    column->addLayout(line);
    slider = new QSlider(Qt::Horizontal, row);
    slider->setRange(0, sliderSteps);
    slider->setStyleSheet(QStringLiteral("QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }")
                              .arg(Theme::accent().name()));
    column->addWidget(slider);
    return row;
}

void BeautySheet::write(const BeautySettings& settings)
{
    // Slider signals caused by refresh end here. Without this, showing 0.33333 would move the
    // slider to 3333 and write 0.3333 back over the bound value.
    if (m_refreshing)
        return;
    // Without a write function nothing is stored, and the refresh below puts the slider back to
    // the value that can be read.
    if (m_binding.write)
        m_binding.write(settings);
    refresh();
}

void BeautySheet::refresh()
{
    const BeautySettings settings = m_binding.read ? m_binding.read() : BeautySettings {};
    m_refreshing = true;
    // The slider takes only 0 to 1, so strengths outside are clamped for it: 0.25 gives 2500 and
    // 1.5 gives 10000. The value text is made from the unclamped strength.
    const auto position = [](double strength) { return int(std::lround(std::clamp(strength, 0.0, 1.0) * sliderSteps)); };
    m_smoothing->setValue(position(settings.smoothing));
    m_whitening->setValue(position(settings.teethWhitening));
    m_refreshing = false;
    m_smoothingValue->setText(valueText(settings.smoothing));
    m_whiteningValue->setText(valueText(settings.teethWhitening));
    // The button shows only while there is something to turn off, so it vanishes once it has been
    // used.
    m_turnOff->setVisible(settings.anyOn());
    // No callback counts as no problem, and the note is then hidden.
    const std::optional<QString> problem = m_binding.cameraProblem ? m_binding.cameraProblem() : std::nullopt;
    m_cameraNote->setText(problem.value_or(QString()));
    m_cameraNote->setVisible(problem.has_value());
}

} // namespace olvo
