#pragma once

#include "editor/panels/ToolPanelBase.h"

#include <QList>
#include <QStringList>

namespace olvo {

class PanelActionButton;
class PanelFaceButton;

// The panel of the sticker tool: a grid of thirty emoji; a click adds that
// emoji as a sticker at the playhead and selects it. While a sticker is
// selected, "Delete sticker" removes it. The effects panel shows the same
// panel under its own section chips, passed in as the header.
class StickerPanel : public ToolPanelBase {
    Q_OBJECT

public:
    static constexpr int kColumns = 6;

    explicit StickerPanel(EditorStore& store, QWidget* parent = nullptr);
    StickerPanel(EditorStore& store, QWidget* header, QWidget* parent);

    // The thirty stickers, in the order of the grid.
    static const QStringList& stickers();

    // Adds the sticker at the playhead (the timing of a new text) and selects it.
    void addSticker(const QString& sticker);

    PanelActionButton* deleteButton() const { return m_delete; }
    const QList<PanelFaceButton*>& stickerButtons() const { return m_buttons; }

protected:
    bool hasSubject() const override { return true; }
    void refreshContent() override;

private:
    PanelActionButton* m_delete = nullptr;
    QList<PanelFaceButton*> m_buttons;
};

} // namespace olvo
