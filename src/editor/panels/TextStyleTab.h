#pragma once

#include "document/TextOverlay.h"
#include "engine/FontTable.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>

namespace olvo {

class EditorStore;
class PanelChipRow;
class PanelColorRow;
class PanelFaceButton;
class PanelSlider;

// The "Style" tab of the text panel: font group chips over the tiles of the
// group's fonts, the "Size" and "Shadow" sliders (the shadow only without a
// background), the three alignment buttons and the background button, and
// the background colours while the text has a background. Font, alignment
// and background go through the panel's commit (one undo step, reaching all
// under apply-to-all); the sliders are live edits, one undo step per drag.
class TextStyleTab : public QWidget {
    Q_OBJECT

public:
    using Commit = std::function<void(const QUuid& textID, const std::function<void(TextOverlay&)>& setter)>;

    TextStyleTab(EditorStore& store, Commit commit, QWidget* parent = nullptr);

    // The symbols of the alignment buttons, by alignment value.
    static const QStringList& alignmentSymbols();
    // The shadow slider's text: "Off" below 0.01, else a whole percentage.
    static QString shadowText(double shadow);
    // The fonts a group lists, in table order (all of them for `all`).
    static QList<FontChoice> fonts(FontGroup group);

    // Shows the selected text.
    void showText(const TextOverlay& text);

    FontGroup fontGroup() const { return m_group; }
    void setFontGroup(FontGroup group);

    PanelChipRow* groupChips() const { return m_groups; }
    const QList<PanelFaceButton*>& fontTiles() const { return m_tiles; }
    // The font names of the tiles shown, in order.
    QStringList tileNames() const;
    // The tile drawn as selected, if any.
    std::optional<int> selectedTile() const { return m_selectedTile; }
    PanelSlider* sizeSlider() const { return m_size; }
    PanelSlider* shadowSlider() const { return m_shadow; }
    // Left, centre, right, then the background button.
    const QList<PanelFaceButton*>& alignmentButtons() const { return m_alignment; }
    PanelColorRow* backgroundColors() const { return m_background; }

private:
    void rebuildTiles();
    void showTiles();
    void commit(const std::function<void(TextOverlay&)>& setter);

    EditorStore& m_store;
    Commit m_commit;
    FontGroup m_group = FontGroup::all;
    std::optional<TextOverlay> m_text;
    std::optional<int> m_selectedTile;

    PanelChipRow* m_groups = nullptr;
    QWidget* m_grid = nullptr;
    QList<PanelFaceButton*> m_tiles;
    QList<FontChoice> m_tileFonts;
    PanelSlider* m_size = nullptr;
    PanelSlider* m_shadow = nullptr;
    QList<PanelFaceButton*> m_alignment;
    PanelColorRow* m_background = nullptr;
};

} // namespace olvo
