/*
 * Builds a row with two wrapping texts on the left and a checkbox styled as a pill on the right.
 * State travels by two separate ways: a user's click reaches onToggle, while the owner's
 * setChecked changes the box silently, so showing the stored state can't set off another edit.
 */
#include "editor/panels/PanelSwitchRow.h"

#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace olvo {

PanelSwitchRow::PanelSwitchRow(const QString& title, const QString& subtitle, std::function<void(bool)> onToggle,
                               QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = makeTextLabel(title, studioFont(12, QFont::DemiBold), Theme::white(), this);
    m_title->setWordWrap(true);
    m_subtitle = makeTextLabel(subtitle, studioFont(10), Theme::secondaryText(), this);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch gives the texts the spare width, which leaves the switch at its own size on the
    // right.
    row->addLayout(texts, 1);
    m_toggle = new QCheckBox(this);
    m_toggle->setFocusPolicy(Qt::NoFocus);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setStyleSheet(QStringLiteral(
        "QCheckBox::indicator { width: 30px; height: 16px; border-radius: 8px; background: %1; }"
        "QCheckBox::indicator:checked { background: %2; }")
                                .arg(Theme::raised().lighter(160).name(), Theme::accent().name()));
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    // clicked, unlike toggled, is not emitted by setChecked. An empty function is left
    // unconnected, since calling it would throw.
    if (onToggle)
        connect(m_toggle, &QCheckBox::clicked, this, [onToggle = std::move(onToggle)](bool on) { onToggle(on); });
}

void PanelSwitchRow::setTitle(const QString& title)
{
    m_title->setText(title);
}

void PanelSwitchRow::setChecked(bool checked)
{
    // Holds back toggled and the other state signals too, for code that connected to the box
    // through toggle().
    const QSignalBlocker blocker(m_toggle);
    m_toggle->setChecked(checked);
}

QString PanelSwitchRow::title() const
{
    return m_title->text();
}

QString PanelSwitchRow::subtitle() const
{
    return m_subtitle->text();
}

bool PanelSwitchRow::isChecked() const
{
    return m_toggle->isChecked();
}

} // namespace olvo
