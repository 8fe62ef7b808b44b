/*
 * Builds a panel whose clicks write straight to the store: a grid button passes its emoji to
 * addSticker, which appends an overlay to the project and selects it. The constructor lays out an
 * optional header, the delete button and the grid once. After that, refreshContent only switches
 * the delete button's visibility, following the kind of the store's selection. One shared list of
 * emoji both fills the grid and fixes the button order.
 */
#include "editor/panels/StickerPanel.h"

#include "document/EditorStore.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelEdits.h"
#include "editor/panels/PanelFaceButton.h"
#include "editor/panels/PanelFlow.h"
#include "engine/FontTable.h"
#include "engine/Theme.h"

#include <QVBoxLayout>

namespace olvo {

StickerPanel::StickerPanel(EditorStore& store, QWidget* parent)
    : StickerPanel(store, nullptr, parent)
{
}

StickerPanel::StickerPanel(EditorStore& store, QWidget* header, QWidget* parent)
    : ToolPanelBase(store, {QString(), QString(), std::nullopt}, true, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(12);
    if (header) {
        header->setParent(this);
        column->addWidget(header);
    }
    m_delete = new PanelActionButton(QStringLiteral("Delete sticker"), QStringLiteral("trash"), true,
                                     [this] { deleteSelectedItem(m_store, Selection::Kind::sticker); }, this);
    column->addWidget(m_delete);

    // Up to kColumns buttons a row; a pane narrower than that row (the
    // inspector at its narrowest) wraps them onto more rows.
    constexpr int buttonSide = 36;
    constexpr int spacing = 8;
    constexpr int margin = 16;
    auto* grid = new QWidget(this);
    auto* layout = new PanelFlow(spacing, grid);
    layout->setContentsMargins(margin, 0, margin, 0);
    // Caps the grid at exactly six buttons: 6 * 36 + 5 * 8 + 2 * 16 = 288 px. A wider pane leaves
    // room beside it instead of fitting a seventh button.
    grid->setMaximumWidth(kColumns * buttonSide + (kColumns - 1) * spacing + 2 * margin);
    PanelFaceButton::Face face;
    face.glyphFont = emojiFont(20);
    face.fill = Theme::raised();
    face.content = Theme::white();
    face.radius = 10;
    const QStringList& all = stickers();
    for (int i = 0; i < all.size(); ++i) {
        face.glyph = all[i];
        auto* button = new PanelFaceButton(face, {buttonSide, buttonSide}, grid);
        button->setFixedSize(buttonSide, buttonSide);
        connect(button, &QAbstractButton::clicked, this, [this, sticker = all[i]] { addSticker(sticker); });
        layout->addWidget(button);
        m_buttons.append(button);
    }
    column->addWidget(grid);
    // refreshContent dereferences m_delete, so the first refresh has to wait until the button
    // exists.
    refresh();
}

const QStringList& StickerPanel::stickers()
{
    static const QStringList list = [] {
        // The entries are strings, not single code points, because some carry U+FE0F after the
        // symbol, which asks for the emoji form.
        const char32_t* const codes[] = {
            U"\U0001F525", U"\u2728",      U"\U0001F4AF", U"\U0001F602", U"\U0001F60D", U"\U0001F979",
            U"\U0001F440", U"\U0001F64C", U"\U0001F480", U"\U0001F389", U"\u2764\uFE0F", U"\u2B50\uFE0F",
            U"\u26A1\uFE0F", U"\U0001F308", U"\U0001F340", U"\U0001F3AC", U"\U0001F4C8", U"\U0001F3C6",
            U"\U0001F451", U"\U0001F92F", U"\U0001FAF6", U"\U0001F60E", U"\U0001F914", U"\U0001F643",
            U"\U0001F4A5", U"\U0001F3B5", U"\U0001F9E0", U"\U0001F680", U"\U0001F319", U"\u2600\uFE0F",
        };
        QStringList out;
        for (const char32_t* code : codes)
            out.append(QString::fromUcs4(code));
        return out;
    }();
    return list;
}

void StickerPanel::addSticker(const QString& sticker)
{
    StickerOverlay item;
    item.imageName = sticker;
    item.timelineRange = m_store.project().placementForNewItem(m_store.playhead());
    // The list stores a copy, so the local item still holds the id for the selection below. The
    // sticker goes in first, so that the id already names an item of the project when it is
    // selected.
    m_store.mutate([&item](Project& project) { project.stickers.append(item); });
    m_store.setSelection(Selection::sticker(item.id));
}

void StickerPanel::refreshContent()
{
    m_delete->setVisible(m_store.selection().kind() == Selection::Kind::sticker);
}

} // namespace olvo
