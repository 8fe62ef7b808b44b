/*
 * Fills a slot with one child, chosen once in the constructor: the panel of the installed factory,
 * else the prompt of the tool, else nothing. The factory lives in one variable shared by the whole
 * process, which setFactory writes and each constructor reads without a lock. It therefore has to
 * be installed before the slots that need it are made; a later call leaves existing slots as they
 * are.
 */
#include "editor/workspace/ToolPanelSlot.h"

#include "ui/PanelPrompt.h"

#include <QVBoxLayout>

namespace olvo {

namespace {

// Returned by reference so that setFactory can assign to it. As a local static it is made on first
// use, so it is ready however early a caller installs a factory.
ToolPanelSlot::Factory& installedFactory()
{
    static ToolPanelSlot::Factory factory;
    return factory;
}

} // namespace

ToolPanelSlot::ToolPanelSlot(EditorStore& store, EditorTool tool, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Calling an empty std::function throws, so it is tested first. No factory and a factory that
    // returns null end alike, with m_panel null and the prompt tried next.
    if (const Factory& factory = installedFactory())
        m_panel = factory(store, tool, this);
    if (m_panel) {
        layout->addWidget(m_panel);
        // Leaves m_prompt empty, so shownPrompt() reports a prompt only when no panel was made.
        return;
    }
    m_prompt = promptFor(tool);
    if (m_prompt)
        layout->addWidget(makePrompt(*m_prompt));
}

void ToolPanelSlot::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

std::optional<ToolPanelSlot::Prompt> ToolPanelSlot::promptFor(EditorTool tool)
{
    switch (tool) {
    case EditorTool::crop: return Prompt{QStringLiteral("Select a clip to crop"), QStringLiteral("crop")};
    case EditorTool::transitions:
        return Prompt{QStringLiteral("Select a clip to add a transition"), QStringLiteral("arrow.left.and.right.square")};
    case EditorTool::blend: return Prompt{QStringLiteral("Select a clip to blend"), QStringLiteral("drop.triangle")};
    case EditorTool::mask: return Prompt{QStringLiteral("Select a clip to mask"), QStringLiteral("circle.lefthalf.filled")};
    case EditorTool::volume:
        return Prompt{QStringLiteral("Select a clip to change its volume"), QStringLiteral("speaker.wave.2")};
    case EditorTool::voiceEffects:
        return Prompt{QStringLiteral("Record a voiceover first,\nthen apply an effect to it"), QStringLiteral("mic.circle")};
    case EditorTool::speed:
        return Prompt{QStringLiteral("Select a clip to change its speed"), QStringLiteral("gauge.with.needle")};
    case EditorTool::keyframes:
        return Prompt{QStringLiteral("Select a clip, text or sticker to animate it"), QStringLiteral("diamond")};
    case EditorTool::animation: return Prompt{QStringLiteral("Select a clip to animate"), QStringLiteral("play.rectangle")};
    case EditorTool::adjust: return Prompt{QStringLiteral("Select a clip to adjust"), QStringLiteral("slider.horizontal.3")};
    case EditorTool::filters:
        return Prompt{QStringLiteral("Select a clip to apply a filter"), QStringLiteral("camera.filters")};
    case EditorTool::text: return Prompt{QStringLiteral("Add a text overlay at the playhead"), QStringLiteral("textformat")};
    case EditorTool::autoTrim:
        return Prompt{QStringLiteral("Add a clip with speech to trim it"), QStringLiteral("wand.and.rays")};
    case EditorTool::sound:
        return Prompt{QStringLiteral("Imported music lands on the sound lane\nat the playhead"), QStringLiteral("music.note")};
    case EditorTool::effects: return Prompt{QStringLiteral("Select a clip to add an effect"), QStringLiteral("sparkles")};
    // Tools not listed above have no prompt: without a panel their slot stays blank. A new tool
    // lands here without a compile error.
    default: return std::nullopt;
    }
}

QWidget* ToolPanelSlot::makePrompt(const Prompt& prompt)
{
    return new PanelPrompt(prompt.message, prompt.symbol, this);
}

} // namespace olvo
