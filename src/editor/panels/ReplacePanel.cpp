/*
 * Swaps the footage of the selected main-track clip for an imported file. chooseReplacement asks
 * for the file, replace checks the state and notes the clip's id, and the coroutine run waits for
 * the import, edits the project and then reports to the panel. m_isWorking covers that whole span:
 * it refuses a second attempt and puts the activity bar in the button's place. Panel, store and
 * clip may each disappear during the wait, so run looks at them again afterwards.
 */
#include "editor/panels/ReplacePanel.h"

#include "document/EditorStore.h"
#include "editor/panels/PanelMediaPicker.h"
#include "editor/panels/PanelToggle.h"
#include "engine/Theme.h"
#include "ui/PanelPrompt.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace olvo {

namespace {

const QString kPrompt = QStringLiteral("Select a clip to replace");
const QString kSymbol = QStringLiteral("arrow.triangle.2.circlepath");

bool hasMainTrackClip(const Project& project, const QUuid& id)
{
    return std::any_of(project.videoClips.begin(), project.videoClips.end(),
                       [&id](const VideoClip& clip) { return clip.id == id; });
}

} // namespace

ReplacePanel::ReplacePanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {kPrompt, kSymbol, std::nullopt}, false, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(14);
    m_explanation = makeTextLabel(QStringLiteral("Keeps this clip's effects, speed and\nposition — only the footage changes"),
                                  studioFont(12), Theme::secondaryText(), this);
    m_explanation->setAlignment(Qt::AlignCenter);
    column->addWidget(m_explanation);

    m_pick = new PanelPickButton(kSymbol, QStringLiteral("Choose replacement"), this);
    connect(m_pick, &QAbstractButton::clicked, this, &ReplacePanel::chooseReplacement);
    column->addWidget(m_pick);
    m_activity = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into a busy indicator with no percentage.
    m_activity->setRange(0, 0);
    m_activity->setTextVisible(false);
    m_activity->setFixedHeight(28);
    m_activity->setContentsMargins(16, 12, 16, 12);
    m_activity->hide();
    column->addWidget(m_activity);

    m_current = makeTextLabel(QString(), studioFont(11), Theme::secondaryText(), this);
    m_current->setAlignment(Qt::AlignCenter);
    column->addWidget(m_current);
    m_failure = makeTextLabel(QString(), studioFont(11), QColor::fromRgbF(1.0f, 0.4f, 0.4f), this);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_failure->setContentsMargins(16, 0, 16, 0);
    m_failure->hide();
    column->addWidget(m_failure);
    m_mainTrackPrompt = new PanelPrompt(kPrompt, kSymbol, this);
    column->addWidget(m_mainTrackPrompt);
    refresh();
}

// asprintf ignores the locale, so the decimal separator is a point everywhere; 4.04 and 1.5 give
// "Current: 4.0s at 1.50x".
QString ReplacePanel::currentText(double duration, double speed)
{
    return QString::asprintf("Current: %.1fs at %.2fx", duration, speed);
}

// The kind test is what keeps overlays out, since selectedClip() can yield their clips too. The
// second test makes the dereference in replace valid.
bool ReplacePanel::canReplace() const
{
    return m_store.selection().kind() == Selection::Kind::videoClip && m_store.selectedClip().has_value();
}

void ReplacePanel::chooseReplacement()
{
    if (!canReplace() || m_isWorking)
        return;
    const std::optional<QUrl> url = PanelMediaPicker::choose(QStringLiteral("Choose Replacement"));
    // The returned task can be dropped, because a QCoro task starts at once and runs on without
    // being awaited.
    if (url)
        replace(*url);
}

QCoro::Task<> ReplacePanel::replace(QUrl url)
{
    if (!canReplace() || m_isWorking) {
        // A refusal also emits the signal, so whoever waits for the end of an attempt is not left
        // waiting.
        emit replaceFinished();
        // This function is not a coroutine itself, so it makes an already finished task to return.
        return []() -> QCoro::Task<> { co_return; }();
    }
    setFailure({});
    setWorking(true);
    // The clip selected at the pick is the one replaced.
    return run(QPointer<ReplacePanel>(this), QPointer<EditorStore>(&m_store), m_store.selectedClip()->id,
                          std::move(url));
}

// Static, with its arguments held by value, because it can outlive the panel. The QPointers become
// null when their objects are deleted.
QCoro::Task<> ReplacePanel::run(QPointer<ReplacePanel> panel, QPointer<EditorStore> store, QUuid clipID, QUrl url)
{
    const MediaPickOutcome outcome = co_await PanelMediaPicker::import(std::move(url));
    std::optional<QString> failure = outcome.failure;
    if (outcome.media && store) {
        // Looked up after the wait, as the clip may have been deleted meanwhile; the user then
        // gets a sentence instead of an edit.
        if (hasMainTrackClip(store->project(), clipID)) {
            const PickedMedia media = *outcome.media;
            store->mutate([&clipID, &media](Project& project) {
                replaceClipMedia(project, clipID, media.assetID, media.duration);
            });
        } else {
            failure = QStringLiteral("The clip was removed before its new footage arrived.");
        }
    }
    // Comes after the edit, so closing the panel does not lose the replacement.
    if (!panel)
        co_return;
    // The working state is cleared before the signal, so a listener already sees the panel idle.
    panel->setWorking(false);
    panel->setFailure(failure.value_or(QString()));
    emit panel->replaceFinished();
}

void ReplacePanel::setWorking(bool working)
{
    m_isWorking = working;
    refresh();
}

void ReplacePanel::setFailure(const QString& failure)
{
    m_failure->setText(failure);
    m_failure->setVisible(!failure.isEmpty());
}

void ReplacePanel::refreshContent()
{
    const std::optional<VideoClip> clip = m_store.selectedClip();
    const bool editable = canReplace();
    m_pick->setVisible(!m_isWorking);
    m_pick->setEnabled(editable);
    m_activity->setVisible(m_isWorking);
    m_current->setText(clip ? currentText(clip->timelineRange.duration, clip->speed) : QString());
    m_mainTrackPrompt->setVisible(!editable && !m_isWorking);
}

} // namespace olvo
