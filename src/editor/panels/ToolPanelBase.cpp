/*
 * Common ground for the tool panels: slider handlers tied to undo checkpoints, small layout and
 * text helpers, and a base widget that swaps between a prompt and its content. Store signals lead
 * to `refresh`, which asks `hasSubject` what to show and then lets the derived panel fill its
 * content. Edits travel the other way, from a slider into the store. A derived panel has to call
 * `refresh` itself once its widgets exist.
 */
#include "editor/panels/ToolPanelBase.h"

#include "document/EditorStore.h"
#include "editor/panels/PanelBody.h"
#include "ui/PanelPrompt.h"

#include <QPointer>
#include <QVBoxLayout>

namespace olvo {

std::function<void(bool)> checkpointOnEditStart(EditorStore& store)
{
    // The handler holds the store weakly, so a slider that outlives the store calls into nothing.
    return [store = QPointer<EditorStore>(&store)](bool editing) {
        if (!store)
            return;
        if (editing)
            store->checkpoint();
        else
            store->withdrawCheckpoint();
    };
}

QVBoxLayout* makePanelColumn(QWidget* widget, int spacing)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QString secondsFormat(double seconds)
{
    return QString::asprintf("%.1fs", seconds);
}

void toggleSelectedClipKeyframe(EditorStore& store, ClipProperty property)
{
    const std::optional<VideoClip> clip = store.selectedClip();
    if (!clip)
        return;
    // Keyframe times count from the clip's start: with the playhead at 7.5 and a clip starting at
    // 5, the key goes at 2.5.
    const double time = store.playhead() - clip->timelineRange.start;
    store.toggleKeyframe(property, time, store.selectedClipValue(property));
}

ClipPropertySlider::ClipPropertySlider(EditorStore& store, ClipProperty property, const QString& title,
                                       double minimum, double maximum, double neutral, Format format,
                                       QWidget* parent)
    : PanelSlider(title, {store.selectedClipValueGetter(property), store.selectedClipValueSetter(property)}, minimum,
                  maximum, neutral, std::move(format), parent)
    , m_store(store)
    , m_property(property)
{
    setKeyframeToggle([this] { toggleSelectedClipKeyframe(m_store, m_property); });
    setEditingChanged(checkpointOnEditStart(store));
    refreshFromStore();
}

void ClipPropertySlider::refreshFromStore()
{
    const std::optional<VideoClip> clip = m_store.selectedClip();
    // With no clip selected this is false before the property is read, and the slider is still
    // refreshed.
    const bool animated = clip && readClipProperty(*clip, m_property).isAnimated();
    setKeyframeState(animated, m_store.selectedClipHasKeyframe(m_property));
    refresh();
}

ToolPanelBase::ToolPanelBase(EditorStore& store, const Prompt& prompt, bool scrolls, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_body = new PanelBody({scrolls, false}, this);
    layout->addWidget(m_body);
    // Given more room than it needs, a panel keeps its content at the top.
    layout->addStretch(1);

    m_prompt = new PanelPrompt(prompt.message, prompt.systemImage, m_body);
    if (prompt.height)
        m_prompt->setFixedHeight(*prompt.height);
    m_body->column()->addWidget(m_prompt);
    m_content = new QWidget(m_body);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    m_body->column()->addWidget(m_content);
    // The prompt stands until the first `refresh`. That call can't be made here: during this
    // constructor the virtual calls would reach the base versions, not the derived panel's.
    m_content->hide();

    connect(&store, &EditorStore::selectionChanged, this, &ToolPanelBase::refresh);
    connect(&store, &EditorStore::projectChanged, this, &ToolPanelBase::refresh);
    connect(&store, &EditorStore::playheadChanged, this, &ToolPanelBase::refresh);
}

bool ToolPanelBase::hasSubject() const
{
    return m_store.selectedClip().has_value();
}

void ToolPanelBase::refresh()
{
    m_showsContent = hasSubject();
    m_prompt->setHidden(m_showsContent);
    m_content->setHidden(!m_showsContent);
    // `refreshContent` is skipped while the prompt shows, so an override runs only after its own
    // `hasSubject` said yes.
    if (m_showsContent)
        refreshContent();
}

} // namespace olvo
