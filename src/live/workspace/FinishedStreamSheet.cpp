#include "live/workspace/FinishedStreamSheet.h"

#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace olvo {

namespace {

QString clock(double seconds)
{
    const int total = std::isfinite(seconds) ? int(std::max(0.0, seconds)) : 0;
    return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

} // namespace

FinishedStreamSheet::FinishedStreamSheet(const FinishedRecording& recording, QWidget* parent)
    : QDialog(parent)
    , m_recording(recording)
{
    setObjectName(QStringLiteral("finishedStreamSheet"));
    setWindowTitle(QStringLiteral("Stream saved"));
    setFixedSize(420, recording.verticalURL ? 310 : 260);
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Theme::surface());
    setPalette(ground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 24);
    column->setSpacing(20);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(label(QStringLiteral("Stream saved"), studioFont(20, QFont::Bold), Theme::white(), this));
    const QLocale locale;
    const QString started = locale.toString(recording.startedAt.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(recording.startedAt.time(), QLocale::ShortFormat);
    titles->addWidget(label(clock(recording.duration) + QStringLiteral(" recorded · ") + started, studioFont(13),
                            Theme::secondaryText(), this));
    column->addLayout(titles);

    if (recording.verticalURL) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(0);
        m_picker = new QButtonGroup(this);
        int index = 0;
        for (const QString& text : {QStringLiteral("Horizontal 16:9"), QStringLiteral("Vertical 9:16")}) {
            auto* segment = new QPushButton(text, this);
            segment->setCheckable(true);
            segment->setChecked(index == 0);
            m_picker->addButton(segment, index++);
            row->addWidget(segment);
        }
        connect(m_picker, &QButtonGroup::idClicked, this, [this](int id) { m_vertical = id == 1; });
        column->addLayout(row);
    }

    auto* actions = new QVBoxLayout;
    actions->setContentsMargins(16, 0, 16, 0);
    actions->setSpacing(20);
    m_edit = new QPushButton(QStringLiteral("Edit now"), this);
    m_edit->setObjectName(QStringLiteral("editNow"));
    m_edit->setFont(studioFont(15, QFont::DemiBold));
    m_edit->setMinimumHeight(48);
    m_edit->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; }")
                              .arg(Theme::accent().name()));
    actions->addWidget(m_edit);
    m_keep = new QPushButton(recording.verticalURL ? QStringLiteral("Keep both in drafts") : QStringLiteral("Keep in drafts"),
                             this);
    m_keep->setObjectName(QStringLiteral("keepInDrafts"));
    m_keep->setFont(studioFont(15, QFont::DemiBold));
    m_keep->setMinimumHeight(48);
    m_keep->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; }")
                              .arg(Theme::raised().name()));
    actions->addWidget(m_keep);
    column->addLayout(actions);

    m_notNow = new QPushButton(QStringLiteral("Not now"), this);
    m_notNow->setObjectName(QStringLiteral("notNow"));
    m_notNow->setFlat(true);
    m_notNow->setFont(studioFont(13, QFont::Medium));
    m_notNow->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(Theme::secondaryText().name()));
    column->addWidget(m_notNow, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_edit, &QPushButton::clicked, this, &FinishedStreamSheet::chooseEdit);
    connect(m_keep, &QPushButton::clicked, this, &FinishedStreamSheet::chooseKeep);
    // Escape rejects the dialog, as "Not now" does.
    connect(m_notNow, &QPushButton::clicked, this, &QDialog::reject);
}

void FinishedStreamSheet::setVerticalChosen(bool vertical)
{
    if (!m_recording.verticalURL)
        return;
    m_vertical = vertical;
    if (m_picker)
        m_picker->button(vertical ? 1 : 0)->setChecked(true);
}

void FinishedStreamSheet::chooseEdit()
{
    const auto& vertical = m_recording.verticalURL;
    const QUrl edit = m_vertical && vertical ? *vertical : m_recording.url;
    std::optional<QUrl> keep;
    if (vertical)
        keep = m_vertical ? m_recording.url : *vertical;
    emit editChosen(edit, keep);
}

void FinishedStreamSheet::chooseKeep()
{
    QList<QUrl> files{m_recording.url};
    if (m_recording.verticalURL)
        files.append(*m_recording.verticalURL);
    emit keepChosen(files);
}

} // namespace olvo
