/*
 * Builds the dialog's widgets once in the constructor; after that only their state changes. The
 * picker and setVerticalChosen both feed one flag, which chooseEdit reads to split the recording
 * into a file to open and a file to keep. Either choice first locks the sheet through setBusy and
 * then hands over URLs by signal. No file is moved here and neither choice closes the dialog, so
 * the receiver has to report progress, unlock the sheet after a failure and close it after a
 * success.
 */
#include "live/workspace/FinishedStreamSheet.h"

#include "ui/PanelActionButton.h"
#include "engine/Theme.h"
#include "streaming/session/RecordingFiles.h"
#include "studio/LiveRecordingProject.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    // The palette is copied, changed in one role and set back, so the label's other colours stay
    // as inherited.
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
    // Room below "Not now" for the line on how long undecided recordings stay.
    setFixedSize(420, recording.verticalURL ? 340 : 290);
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
    m_subtitle = label(formatClock(recording.duration) + QStringLiteral(" recorded · ")
                           + abbreviatedDateTime(recording.startedAt),
                       studioFont(13), Theme::secondaryText(), this);
    titles->addWidget(m_subtitle);
    column->addLayout(titles);

    // The picker exists only with a vertical file. Otherwise m_picker stays null, which is why the
    // methods below test it before use.
    if (recording.verticalURL) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(0);
        m_picker = new QButtonGroup(this);
        int index = 0;
        for (const QString& text : {QStringLiteral("Horizontal 16:9"), QStringLiteral("Vertical 9:16")}) {
            auto* segment = new QPushButton(text, this);
            segment->setCheckable(true);
            // The first segment starts checked to match m_vertical, which starts false.
            segment->setChecked(index == 0);
            // The ids follow the order of the texts, 0 for horizontal and 1 for vertical. The
            // click handler and setVerticalChosen both rely on these numbers.
            m_picker->addButton(segment, index++);
            row->addWidget(segment);
        }
        connect(m_picker, &QButtonGroup::idClicked, this, [this](int id) { m_vertical = id == 1; });
        column->addLayout(row);
    }

    m_edit = new PanelActionButton(QStringLiteral("Edit now"), QStringLiteral("scissors"), false,
                                   [this] { chooseEdit(); }, this);
    m_edit->setObjectName(QStringLiteral("editNow"));
    column->addWidget(m_edit);

    auto* actions = new QVBoxLayout;
    actions->setContentsMargins(16, 0, 16, 0);
    actions->setSpacing(8);
    m_keep = new QPushButton(recording.verticalURL ? QStringLiteral("Keep both in drafts") : QStringLiteral("Keep in drafts"),
                             this);
    m_keep->setObjectName(QStringLiteral("keepInDrafts"));
    m_keep->setIcon(symbolIcon(QStringLiteral("tray.and.arrow.down"), Theme::white()));
    m_keep->setFont(studioFont(15, QFont::DemiBold));
    m_keep->setMinimumHeight(48);
    m_keep->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; }"
                                         " QPushButton:disabled { color: %2; }")
                              .arg(Theme::raised().name(), Theme::secondaryText().name()));
    actions->addWidget(m_keep);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("keepProgress"));
    // A thousand steps let the bar move in tenths of a percent; setProgress scales its share by
    // the same number, so the two must change together.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                             " QProgressBar::chunk { background: %2; border-radius: 2px; }")
                                  .arg(Theme::raised().name(), Theme::accent().name()));
    // Keeps its place while hidden, so the sheet does not jump.
    QSizePolicy keepPlace = m_progress->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keepPlace);
    m_progress->hide();
    actions->addWidget(m_progress);
    column->addLayout(actions);

    m_notNow = new QPushButton(QStringLiteral("Not now"), this);
    m_notNow->setObjectName(QStringLiteral("notNow"));
    m_notNow->setFlat(true);
    m_notNow->setFont(studioFont(13, QFont::Medium));
    m_notNow->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(Theme::secondaryText().name()));
    auto* closing = new QVBoxLayout;
    closing->setSpacing(4);
    closing->addWidget(m_notNow, 0, Qt::AlignHCenter);
    m_expiry = label(QStringLiteral("Recordings not kept are deleted after %1 days.").arg(RecordingFiles::keepDays),
                     studioFont(11), Theme::secondaryText(), this);
    m_expiry->setObjectName(QStringLiteral("expiryNote"));
    closing->addWidget(m_expiry);
    column->addLayout(closing);
    column->addStretch(1);

    connect(m_keep, &QPushButton::clicked, this, &FinishedStreamSheet::chooseKeep);
    // Escape rejects the dialog, as "Not now" does.
    connect(m_notNow, &QPushButton::clicked, this, &QDialog::reject);
}

void FinishedStreamSheet::setVerticalChosen(bool vertical)
{
    // Without a vertical file the flag stays false, so isVerticalChosen cannot report a format
    // that does not exist.
    if (!m_recording.verticalURL)
        return;
    // The flag is set directly because checking a button from code does not emit idClicked. The
    // group is exclusive, so checking one segment unchecks the other.
    m_vertical = vertical;
    if (m_picker)
        m_picker->button(vertical ? 1 : 0)->setChecked(true);
}

QList<QAbstractButton*> FinishedStreamSheet::formatSegments() const
{
    return m_picker ? m_picker->buttons() : QList<QAbstractButton*>();
}

// Locks or unlocks everything that could start or alter a choice. "Not now" is left enabled, so
// the sheet can still be closed while drafts are being made. The bar returns to zero in both
// directions, so a retry after a failure does not begin at the old value.
void FinishedStreamSheet::setBusy(bool busy)
{
    m_busy = busy;
    m_edit->setEnabled(!busy);
    m_keep->setEnabled(!busy);
    if (m_picker)
        for (QAbstractButton* segment : m_picker->buttons())
            segment->setEnabled(!busy);
    m_progress->setValue(0);
    m_progress->setVisible(busy);
}

void FinishedStreamSheet::setProgress(double share)
{
    // A NaN would pass through clamp and has no defined rounding, so any share that is not finite
    // counts as 0, infinity included. Finite values are limited to 0 to 1 and rounded: 0.4567
    // gives 457, and 1.3 gives 1000.
    m_progress->setValue(int(std::lround(std::clamp(std::isfinite(share) ? share : 0.0, 0.0, 1.0) * 1000)));
}

void FinishedStreamSheet::chooseEdit()
{
    // One draft at a time: a second press while one is made does nothing.
    if (m_busy)
        return;
    // Locking comes before the signal because a directly connected slot runs inside the emit and
    // may call setBusy(false) at once when it fails. In the reverse order that unlock would be
    // overwritten and the buttons would stay disabled.
    setBusy(true);
    const auto& vertical = m_recording.verticalURL;
    // With both files and vertical chosen, the vertical file is opened and the main one kept; with
    // horizontal chosen the roles swap. With only a main file, that one is opened and keep stays
    // empty.
    const QUrl edit = m_vertical && vertical ? *vertical : m_recording.url;
    std::optional<QUrl> keep;
    if (vertical)
        keep = m_vertical ? m_recording.url : *vertical;
    emit editChosen(edit, keep);
}

void FinishedStreamSheet::chooseKeep()
{
    if (m_busy)
        return;
    setBusy(true);
    // The main file comes first and the vertical one, if present, second; the format picked above
    // has no influence here.
    QList<QUrl> files{m_recording.url};
    if (m_recording.verticalURL)
        files.append(*m_recording.verticalURL);
    emit keepChosen(files);
}

} // namespace olvo
