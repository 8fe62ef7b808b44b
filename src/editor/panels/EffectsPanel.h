#pragma once

#include "document/Enumeration.h"
#include "editor/panels/ToolPanelBase.h"

#include <QList>

namespace olvo {

class PanelActionButton;
class PanelChipRow;
class PanelTileRow;
class ToolPanelSlot;
struct VideoClip;

// The panel of the effects tool, in two sections chosen by chips: "Video
// effects", eight one-tap edits of the selected clip (colour looks and
// keyframed moves) with "Remove effects"; and "Stickers", the sticker grid
// under the same chips. The section starts as video effects, and turns to
// stickers when the panel comes on screen with a sticker selected.
class EffectsPanel : public ToolPanelBase {
    Q_OBJECT

public:
    enum class Section { video, stickers };

    // A one-tap effect: a fixed edit of a clip. Effects are told apart by id.
    struct Effect {
        QString id;
        QString name;
        QString systemImage;
        std::function<void(VideoClip&)> apply;

        friend bool operator==(const Effect& a, const Effect& b) { return a.id == b.id; }
    };

    explicit EffectsPanel(EditorStore& store, QWidget* parent = nullptr);

    // The eight effects, in order.
    static const QList<Effect>& effects();
    // What "Remove effects" does: every value an effect sets goes back to
    // neutral (colour adjustments to 0, the transform's keyframes dropped,
    // its scale to 1); the filter, blend mode and other fields stay.
    static void removeEffects(VideoClip& clip);

    Section section() const { return m_section; }
    void setSection(Section section);

    PanelChipRow* sections() const { return m_sections; }
    PanelTileRow* tiles() const { return m_tiles; }
    PanelActionButton* removeButton() const { return m_remove; }
    // The prompt shown in the video section without a selected clip.
    PanelPrompt* clipPrompt() const { return m_clipPrompt; }
    // The sticker grid's slot while the stickers section shows; else null.
    ToolPanelSlot* stickers() const { return m_stickers; }

protected:
    bool hasSubject() const override;
    void refreshContent() override;
    void showEvent(QShowEvent* event) override;

private:
    Section m_section = Section::video;
    PanelChipRow* m_sections = nullptr;
    PanelTileRow* m_tiles = nullptr;
    PanelActionButton* m_remove = nullptr;
    QWidget* m_videoEffects = nullptr;
    PanelPrompt* m_clipPrompt = nullptr;
    ToolPanelSlot* m_stickers = nullptr;
};

template <>
struct EnumCases<EffectsPanel::Section> {
    static constexpr std::array<std::pair<EffectsPanel::Section, std::string_view>, 2> cases{{
        {EffectsPanel::Section::video, "Video effects"},
        {EffectsPanel::Section::stickers, "Stickers"},
    }};
};

} // namespace olvo
