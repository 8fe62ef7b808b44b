/*
 * Edits the selected text of the store through two paths. Typed words go through setText as live
 * edits, grouped into a typing session; the other edits of a text made here go through
 * commitTextEdit, which closes that session first. In the other direction refreshContent reads the
 * selected text and fills the widgets from it. The session is held in m_typingText and
 * m_typingRevision, while m_shownText names the text the field writes to. m_isFocused remembers a
 * wish for the keyboard focus until the field can take it.
 */
#include "editor/panels/TextPanel.h"

#include "document/AnimationPreset.h"
#include "document/EditorStore.h"
#include "document/Lanes.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelChoices.h"
#include "editor/panels/PanelColorRow.h"
#include "editor/panels/PanelEdits.h"
#include "editor/panels/PanelSwitchRow.h"
#include "editor/panels/TextStyleTab.h"
#include "engine/Theme.h"
#include "ui/PanelPrompt.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace olvo {

namespace {

// Empty both when the id yields no preset for the direction and when the preset is missing from
// the list, so that the tile row is never given -1.
std::optional<int> presetIndex(const QList<AnimationPreset>& presets, const std::optional<QString>& id,
                               AnimationPreset::Direction direction)
{
    const std::optional<AnimationPreset> preset = AnimationPreset::preset(id, direction);
    if (!preset)
        return std::nullopt;
    const qsizetype index = presets.indexOf(*preset);
    return index < 0 ? std::nullopt : std::optional<int>(int(index));
}

QLabel* heading(const QString& text, QWidget* parent)
{
    QLabel* label = makeTextLabel(text, studioFont(12, QFont::DemiBold), Theme::secondaryText(), parent);
    label->setContentsMargins(16, 0, 16, 0);
    return label;
}

// The animation length of a preset on one text: half its duration, at most 0.5 s.
void applyPreset(TextOverlay& text, const AnimationPreset& preset)
{
    const double length = text.timelineRange.duration;
    if (preset.direction == AnimationPreset::Direction::entrance)
        text.animationIn = preset.id;
    else
        text.animationOut = preset.id;
    // A text of 0.6 s gets 0.3 s of animation, one of 4 s gets 0.5 s; from 1 s on the cap decides.
    // Half the length leaves room for an entrance and an exit that do not overlap.
    preset.apply(text.transform, std::min(length / 2, 0.5), length);
}

} // namespace

// Builds two sibling containers, the offer to add a text and the editor, of which refreshContent
// shows one at a time. The three tab pages are all built here and stay alive; switching tabs only
// changes their visibility.
TextPanel::TextPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {QString(), QString(), std::nullopt}, true, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setSpacing(0);

    // Nothing selected: the offer to add a text.
    m_empty = new QWidget(this);
    m_empty->setFixedHeight(176);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(14);
    emptyColumn->addStretch(1);
    m_emptyPrompt = new PanelPrompt(QStringLiteral("Add a text overlay at the playhead"), QStringLiteral("textformat"), m_empty);
    emptyColumn->addWidget(m_emptyPrompt);
    m_add = new PanelActionButton(QStringLiteral("Add text"), QStringLiteral("plus"), false, [this] { addText(); }, m_empty);
    emptyColumn->addWidget(m_add);
    emptyColumn->addStretch(1);
    column->addWidget(m_empty);

    // A text selected.
    m_editor = new QWidget(this);
    auto* editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 10, 0, 10);
    editor->setSpacing(14);
    m_applyToAll = new PanelSwitchRow(QString(), QStringLiteral("Font, size, colour, background, alignment, animation and position"),
                                      [this](bool on) { m_store.setTextEditsApplyToAll(on); }, m_editor);
    editor->addWidget(m_applyToAll);
    m_stick = new PanelSwitchRow(QString(), QStringLiteral("Moves with the footage above when clips are trimmed, moved, split or deleted"),
                                 [this](bool on) {
                                     // The selection is read when the switch is used, not when it
                                     // is built, so the edit reaches the text selected at that
                                     // moment; without one nothing happens.
                                     if (const std::optional<TextOverlay> text = m_store.selectedText())
                                         commitTextEdit(text->id, [on](TextOverlay& t) { t.followsClips = on; });
                                 }, m_editor);
    editor->addWidget(m_stick);
    QList<PanelChoice> tabChoices;
    for (Tab tab : allCases<Tab>())
        tabChoices.append({rawValue(tab), QString()});
    // The chip index picks from the EnumCases order, while showTab turns the enum value back into
    // a chip index. Both orders must therefore stay the same when a tab is added or moved.
    m_tabs = new PanelChipRow(tabChoices, 0, [this](int index) { setTab(allCases<Tab>()[std::size_t(index)]); }, m_editor);
    editor->addWidget(m_tabs);
    m_textTab = buildTextTab();
    editor->addWidget(m_textTab);
    m_style = new TextStyleTab(store, [this](const QUuid& id, const std::function<void(TextOverlay&)>& setter) {
        commitTextEdit(id, setter);
    }, m_editor);
    editor->addWidget(m_style);
    m_animateTab = buildAnimateTab();
    editor->addWidget(m_animateTab);
    column->addWidget(m_editor);

    connect(&store, &EditorStore::textEditsApplyToAllChanged, this, &TextPanel::refresh);
    // showTab and refreshContent dereference the tab pages and rows without checking them, so both
    // calls come after everything is built.
    showTab();
    refresh();
}

QWidget* TextPanel::buildTextTab()
{
    auto* tab = new QWidget(m_editor);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_field = new QPlainTextEdit(tab);
    m_field->setPlaceholderText(TextOverlay::defaultTitleText());
    m_field->setFont(studioFont(12));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setTabChangesFocus(true);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: white; border-radius: 10px; padding: 8px; }")
                               .arg(Theme::raised().name()));
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->installEventFilter(this);
    auto fitLines = [this] {
        // One to three lines, growing with the words.
        const int lines = std::clamp(int(m_field->document()->size().height()), 1, 3);
        m_field->setFixedHeight(lines * m_field->fontMetrics().lineSpacing() + 24);
    };
    connect(m_field, &QPlainTextEdit::textChanged, this, [this, fitLines] {
        fitLines();
        // Without a shown text there is nothing to write to. The id passed is that of the text
        // shown in the field, not whatever the store has selected by now.
        if (m_shownText)
            setText(m_field->toPlainText(), *m_shownText);
    });
    fitLines();
    auto* fieldRow = new QWidget(tab);
    auto* fieldLayout = new QVBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(16, 0, 16, 0);
    fieldLayout->addWidget(m_field);
    layout->addWidget(fieldRow);
    m_colors = new PanelColorRow(colors(), QString(), [this](const QString& colour) {
        if (const std::optional<TextOverlay> text = m_store.selectedText())
            commitTextEdit(text->id, [colour](TextOverlay& t) { t.colorHex = colour; });
    }, tab);
    layout->addWidget(m_colors);
    m_delete = new PanelActionButton(QStringLiteral("Delete text"), QStringLiteral("trash"), true, [this] {
        endTypingSession();
        deleteSelectedItem(m_store, Selection::Kind::text);
    }, tab);
    layout->addWidget(m_delete);
    return tab;
}

QWidget* TextPanel::buildAnimateTab()
{
    auto* tab = new QWidget(m_editor);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // Each tile callback keeps its own copy of this lambda, so it may outlive this function; it
    // captures only the panel. The setter works on the text it is handed, so the animation length
    // follows that text's own duration.
    auto commitPreset = [this](const AnimationPreset& preset) {
        if (const std::optional<TextOverlay> text = m_store.selectedText())
            commitTextEdit(text->id, [preset](TextOverlay& t) { applyPreset(t, preset); });
    };
    layout->addWidget(heading(QStringLiteral("In"), tab));
    m_entrances = new PanelTileRow(choicesOf(AnimationPreset::entrancePresets()), std::nullopt, [commitPreset](int i) {
        commitPreset(AnimationPreset::entrancePresets()[i]);
    }, tab);
    layout->addWidget(m_entrances);
    layout->addWidget(heading(QStringLiteral("Out"), tab));
    m_exits = new PanelTileRow(choicesOf(AnimationPreset::exitPresets()), std::nullopt, [commitPreset](int i) {
        commitPreset(AnimationPreset::exitPresets()[i]);
    }, tab);
    layout->addWidget(m_exits);
    return tab;
}

// The background colours of the style tab use this list too, so a change here shows in both rows.
const QStringList& TextPanel::colors()
{
    static const QStringList list{"#FFFFFF", "#000000", "#FF2D55", "#FF9500", "#FFCC00", "#34C759",
                                  "#00C7BE", "#32ADE6", "#5856D6", "#AF52DE", "#FF6482", "#8E8E93"};
    return list;
}

void TextPanel::addText()
{
    endTypingSession();
    const Project& project = m_store.project();
    TextOverlay text;
    text.text = TextOverlay::defaultTitleText();
    text.timelineRange = project.placementForNewItem(m_store.playhead());
    // The lane search needs the final start and duration, so the range is set first. Both are
    // worked out on the project as it is before the text is in it.
    text.lane = freeTextLane(project, text.timelineRange.start, text.timelineRange.duration);
    m_store.mutate([&text](Project& p) { p.textOverlays.append(text); });
    m_store.setSelection(Selection::text(text.id));
    // Set even if the field cannot take the focus now, for instance because another tab is open.
    // showTab or a later refresh then hands the focus over.
    m_isFocused = true;
    if (m_tab == Tab::keyboard && m_field->isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}

// Works on a copy of the project and hands it to the store whole. Apply-to-all is not consulted:
// words reach only the text with the id.
void TextPanel::setText(const QString& words, const QUuid& textID)
{
    Project copy = m_store.project();
    auto found = std::find_if(copy.textOverlays.begin(), copy.textOverlays.end(),
                              [&](const TextOverlay& t) { return t.id == textID; });
    // A plain text with the same words needs no edit. A caption also needs one when its
    // captionSource differs, so a caption with equal text but another source goes on.
    if (found == copy.textOverlays.end() || (found->text == words && (!found->isCaption || found->captionSource == words)))
        return;
    if (TextOverlay::lengthRefusal(words))
        return; // the store refuses such words; the field keeps them until they are shortened
    // Typing is a continuous gesture: one checkpoint when a session starts.
    // Any other change in between (an undo, another edit) starts a new one.
    if (m_typingText != textID || m_store.revision() != m_typingRevision) {
        m_store.checkpoint();
        m_typingText = textID;
    }
    found->text = words;
    if (found->isCaption)
        found->captionSource = words;
    // The copy is moved away here, so `found`, which points into it, must not be used afterwards.
    m_store.applyLiveEdit(std::move(copy));
    // Read after the edit, so that the session's own change does not look like a foreign one at
    // the next keystroke.
    m_typingRevision = m_store.revision();
}

void TextPanel::commitTextEdit(const QUuid& textID, const std::function<void(TextOverlay&)>& setter)
{
    // The next keystroke then takes its own checkpoint, which keeps typing before and after this
    // edit in separate undo steps.
    endTypingSession();
    const bool applyToAll = m_store.textEditsApplyToAll();
    m_store.mutateIfChanged([&](Project& project) { applyTextEdit(project, textID, applyToAll, setter); });
}

void TextPanel::setTab(Tab tab)
{
    m_tab = tab;
    showTab();
}

void TextPanel::showTab()
{
    m_tabs->setSelected(int(m_tab));
    m_textTab->setVisible(m_tab == Tab::keyboard);
    m_style->setVisible(m_tab == Tab::style);
    m_animateTab->setVisible(m_tab == Tab::animate);
    // Serves a wish for focus made while the field was hidden: addText on the "Style" tab sets the
    // flag, and switching to "Text" then puts the cursor in the field.
    if (m_tab == Tab::keyboard && m_isFocused && m_editor->isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}

void TextPanel::endTypingSession()
{
    // Clearing the id is enough: an empty optional differs from every id, so setText takes a
    // checkpoint whatever m_typingRevision still holds.
    m_typingText.reset();
}

// Only observes the field's focus and passes the event on, so the field still handles it. Losing
// the focus ends the session, so typing after a return is a new undo step.
bool TextPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusOut) {
            m_isFocused = false;
            endTypingSession();
        } else if (event->type() == QEvent::FocusIn) {
            m_isFocused = true;
        }
    }
    return ToolPanelBase::eventFilter(watched, event);
}

void TextPanel::refreshContent()
{
    const std::optional<TextOverlay> text = m_store.selectedText();
    m_empty->setVisible(!text);
    m_editor->setVisible(text.has_value());
    if (!text) {
        // Disarms the field: with no shown id, textChanged writes nothing to the store.
        m_shownText.reset();
        endTypingSession();
        return;
    }
    // Compared before m_shownText is overwritten, since afterwards a change of selection could no
    // longer be noticed.
    if (m_shownText != text->id)
        endTypingSession();
    m_shownText = text->id;

    const Project& project = m_store.project();
    // Counts the selected text's own kind: with 12 captions and 3 plain texts, selecting a caption
    // gives "Apply to all 12 captions".
    const auto sameKind = std::count_if(project.textOverlays.cbegin(), project.textOverlays.cend(),
                                        [&](const TextOverlay& t) { return t.isCaption == text->isCaption; });
    m_applyToAll->setTitle(QStringLiteral("Apply to all %1 %2")
                               .arg(sameKind)
                               .arg(text->isCaption ? QStringLiteral("captions") : QStringLiteral("texts")));
    m_applyToAll->setChecked(m_store.textEditsApplyToAll());
    m_stick->setTitle(m_store.textEditTargetCount(text->id) < 2 ? QStringLiteral("Stick this text to its clip")
                                                                 : QStringLiteral("Stick to clips"));
    m_stick->setChecked(text->followsClips);

    // After a keystroke the field already matches the store, and setting the words again would
    // throw the cursor to another place. Only a change from elsewhere, such as another selection,
    // gets past this test.
    if (m_field->toPlainText() != text->text) {
        // Keeps textChanged from sending the words back through setText. For a caption whose
        // captionSource differs from its text, that would count as an edit and overwrite the
        // source merely by showing it.
        const QSignalBlocker blocker(m_field);
        m_field->setPlainText(text->text);
        m_field->moveCursor(QTextCursor::End);
    }
    m_colors->setSelected(text->colorHex);
    m_style->showText(*text);
    m_entrances->setSelected(presetIndex(AnimationPreset::entrancePresets(), text->animationIn,
                                         AnimationPreset::Direction::entrance));
    m_exits->setSelected(presetIndex(AnimationPreset::exitPresets(), text->animationOut, AnimationPreset::Direction::exit));
    if (m_isFocused && m_tab == Tab::keyboard && isVisible() && !m_field->hasFocus())
        m_field->setFocus(Qt::OtherFocusReason);
}

} // namespace olvo
