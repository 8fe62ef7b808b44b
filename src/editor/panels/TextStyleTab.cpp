/*
 * Shows one text's style and sends changes back by two routes. showText stores a copy of the text
 * in m_text, and the tiles, sliders and buttons draw from it. Font, alignment and background
 * changes go to the callback given by the owner, while the two sliders write to the store
 * themselves, both using the id in that copy. The font tiles are rebuilt when the group changes
 * and placed by a small grid widget that computes its height from its width.
 */
#include "editor/panels/TextStyleTab.h"

#include "document/EditorStore.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelColorRow.h"
#include "editor/panels/PanelFaceButton.h"
#include "editor/panels/PanelSlider.h"
#include "editor/panels/TextPanel.h"
#include "editor/panels/ToolPanelBase.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace olvo {

namespace {

constexpr int kTileMinWidth = 64;
constexpr int kTileHeight = 44;
constexpr int kTileSpacing = 6;

// The font tiles in adaptive columns: as many as fit at 64 px or more,
// sharing the width, 6 px apart each way.
class FontTileGrid : public QWidget {
public:
    explicit FontTileGrid(QWidget* parent)
        : QWidget(parent)
    {
        setContentsMargins(10, 0, 10, 0);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Makes a layout ask heightForWidth, so the grid grows taller when a narrow pane forces
        // more rows.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setTiles(const QList<PanelFaceButton*>& tiles)
    {
        m_tiles = tiles;
        // New tiles need placing at once, as no resize has to follow. updateGeometry then tells
        // the layout that the number of rows may have changed.
        place();
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The 20 px are the two side margins of 10. At a width of 300, 280 px hold 4 columns, so
        // 10 tiles take 3 rows: 3 * 44 + 2 * 6 = 144 px.
        const int columns = columnsFor(width - 20);
        const int rows = int((m_tiles.size() + columns - 1) / columns);
        // Without tiles the formula would give -6, one spacing too few, hence the separate zero.
        return rows == 0 ? 0 : rows * kTileHeight + (rows - 1) * kTileSpacing;
    }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }
    QSize minimumSizeHint() const override { return {kTileMinWidth + 20, heightForWidth(kTileMinWidth + 20)}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // n tiles need n * 64 + (n - 1) * 6 px, which fits as long as n is at most (width + 6) / 70.
    // At least one column is kept, so callers can divide by the result.
    static int columnsFor(int width) { return std::max(1, (width + kTileSpacing) / (kTileMinWidth + kTileSpacing)); }

    void place()
    {
        const int inner = width() - 20;
        const int columns = columnsFor(inner);
        const double tileWidth = double(inner - (columns - 1) * kTileSpacing) / columns;
        for (int i = 0; i < m_tiles.size(); ++i) {
            const int row = i / columns;
            const int column = i % columns;
            // Each position is rounded from the exact fraction, so errors do not add up along a
            // row. At a width of 300 a tile is 65.5 px wide: the columns start at 10, 82, 153 and
            // 225, and the last one, drawn 65 px wide, ends at 290, on the right margin.
            const int x = 10 + int(std::lround(column * (tileWidth + kTileSpacing)));
            m_tiles[i]->setGeometry(x, row * (kTileHeight + kTileSpacing), int(tileWidth), kTileHeight);
        }
    }

    // Plain pointers to tiles that TextStyleTab::rebuildTiles creates and deletes. It has to hand
    // over the new list before the next layout, because place() dereferences each entry.
    QList<PanelFaceButton*> m_tiles;
};

PanelFaceButton::Face tileFace(const FontChoice& font, bool selected)
{
    PanelFaceButton::Face face;
    face.glyph = QStringLiteral("Aa");
    face.glyphFont = fontForName(font.name, 17);
    face.label = font.label;
    face.labelFont = studioFont(9, QFont::Medium);
    face.fill = Theme::raised();
    face.content = selected ? Theme::white() : Theme::secondaryText();
    face.border = selected ? Theme::accent() : QColor(Qt::transparent);
    face.radius = 8;
    return face;
}

PanelFaceButton::Face switchFace(const QString& symbol, bool on)
{
    PanelFaceButton::Face face;
    face.symbol = symbol;
    face.symbolSize = 12;
    face.fill = on ? Theme::white() : Theme::raised();
    face.content = on ? QColor(Qt::black) : Theme::white();
    face.radius = 10;
    return face;
}

} // namespace

TextStyleTab::TextStyleTab(EditorStore& store, Commit commit, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_commit(std::move(commit))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    QList<PanelChoice> groups;
    for (FontGroup group : {FontGroup::all, FontGroup::sans, FontGroup::display, FontGroup::serif, FontGroup::hand,
                            FontGroup::mono})
        groups.append({fontGroupLabel(group), QString()});
    // The index is cast straight to FontGroup and setFontGroup casts back, so the chips must be
    // listed in the order of the enum's values.
    m_groups = new PanelChipRow(groups, 0, [this](int index) { setFontGroup(FontGroup(index)); }, this);
    layout->addWidget(m_groups);
    m_grid = new FontTileGrid(this);
    layout->addWidget(m_grid);

    // Makes a getter for one numeric field. It looks at m_text each time it is called, so a
    // slider's refresh picks up the text shown last; without a text it reads 0.
    auto textValue = [this](double TextOverlay::*field) {
        return [this, field] { return m_text ? (*m_text).*field : 0.0; };
    };
    m_size = new PanelSlider(QStringLiteral("Size"), {textValue(&TextOverlay::fontSize), [this](double value) {
                                 if (m_text)
                                     m_store.setTextFontSize(value, m_text->id, false);
                             }},
                             12, 96, 32, [](double value) { return QString::asprintf("%.0f", value); }, this);
    m_size->setEditingChanged(checkpointOnEditStart(store));
    layout->addWidget(m_size);
    m_shadow = new PanelSlider(QStringLiteral("Shadow"), {textValue(&TextOverlay::shadow), [this](double value) {
                                   if (m_text)
                                       m_store.setTextShadow(value, m_text->id, false);
                               }},
                               0, 1, 0, &TextStyleTab::shadowText, this);
    m_shadow->setEditingChanged(checkpointOnEditStart(store));
    layout->addWidget(m_shadow);

    auto* alignmentRow = new QWidget(this);
    auto* row = new QHBoxLayout(alignmentRow);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    for (int i = 0; i < 4; ++i) {
        // alignmentSymbols has three entries, one for each alignment value. The fourth button is
        // the background switch and must not index that list.
        const QString symbol = i < 3 ? alignmentSymbols()[i] : QStringLiteral("character.square");
        auto* button = new PanelFaceButton(switchFace(symbol, false), {60, 28}, alignmentRow);
        button->setFixedHeight(28);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(button, 1);
        m_alignment.append(button);
        if (i < 3) {
            connect(button, &QAbstractButton::clicked, this, [this, i] {
                // `this->` is needed because the constructor's parameter, also called commit,
                // hides the method, and that parameter has already been moved from.
                this->commit([i](TextOverlay& t) { t.alignment = i; });
            });
        } else {
            connect(button, &QAbstractButton::clicked, this, [this] {
                if (!m_text)
                    return;
                // Worked out from the edited text alone.
                const bool on = !m_text->backgroundHex.has_value();
                // `on` is fixed before the setter runs. With apply-to-all, texts with and without
                // a background thus end up alike instead of each one flipping.
                this->commit([on](TextOverlay& t) {
                    if (on)
                        t.backgroundHex = QStringLiteral("#000000");
                    else
                        t.backgroundHex.reset();
                });
            });
        }
    }
    layout->addWidget(alignmentRow);
    m_background = new PanelColorRow(TextPanel::colors(), QString(), [this](const QString& colour) {
        this->commit([colour](TextOverlay& t) { t.backgroundHex = colour; });
    }, this);
    layout->addWidget(m_background);
    // Needs m_grid to exist. No text is shown yet, so no tile starts out selected.
    rebuildTiles();
}

const QStringList& TextStyleTab::alignmentSymbols()
{
    static const QStringList symbols{"text.alignleft", "text.aligncenter", "text.alignright"};
    return symbols;
}

QString TextStyleTab::shadowText(double shadow)
{
    // Tested before rounding: 0.007 reads "Off" although it would round to 1%, while 0.256 reads
    // "26%".
    if (shadow < 0.01)
        return QStringLiteral("Off");
    return QString::number(std::lround(shadow * 100)) + QLatin1Char('%');
}

QList<FontChoice> TextStyleTab::fonts(FontGroup group)
{
    QList<FontChoice> out;
    for (const FontChoice& font : fontChoices()) {
        if (group == FontGroup::all || font.group == group)
            out.append(font);
    }
    return out;
}

void TextStyleTab::setFontGroup(FontGroup group)
{
    m_group = group;
    // Sets the chip as well, because the group can be changed from code and not only by a click on
    // a chip.
    m_groups->setSelected(int(group));
    rebuildTiles();
}

QStringList TextStyleTab::tileNames() const
{
    QStringList names;
    for (const FontChoice& font : m_tileFonts)
        names.append(font.name);
    return names;
}

// Keeps m_tiles and m_tileFonts parallel: index i means the same font in both. The old tiles are
// deleted at once, so this must not run from a tile's own click.
void TextStyleTab::rebuildTiles()
{
    qDeleteAll(m_tiles);
    m_tiles.clear();
    m_tileFonts = fonts(m_group);
    for (const FontChoice& font : m_tileFonts) {
        auto* tile = new PanelFaceButton(tileFace(font, false), {kTileMinWidth, kTileHeight}, m_grid);
        // The name is captured by value, since `font` refers into m_tileFonts, which the next
        // rebuild replaces.
        connect(tile, &QAbstractButton::clicked, this, [this, name = font.name] {
            this->commit([name](TextOverlay& t) { t.fontName = name; });
        });
        // A child created after its parent became visible stays hidden until it is shown.
        tile->show();
        m_tiles.append(tile);
    }
    static_cast<FontTileGrid*>(m_grid)->setTiles(m_tiles);
    showTiles();
}

void TextStyleTab::showTiles()
{
    // Cleared first, so that no index from another group survives. It stays empty when the text's
    // font is not among the tiles of the current group.
    m_selectedTile.reset();
    for (int i = 0; i < m_tiles.size(); ++i) {
        const bool selected = m_text && m_tileFonts[i].name == m_text->fontName;
        if (selected)
            m_selectedTile = i;
        m_tiles[i]->setFace(tileFace(m_tileFonts[i], selected));
    }
}

void TextStyleTab::showText(const TextOverlay& text)
{
    // Replaced before anything is redrawn: showTiles and the getters of both sliders read m_text,
    // not the argument.
    m_text = text;
    showTiles();
    m_size->refresh();
    m_shadow->refresh();
    const bool hasBackground = text.backgroundHex.has_value();
    m_shadow->setVisible(!hasBackground);
    for (int i = 0; i < 3; ++i)
        m_alignment[i]->setFace(switchFace(alignmentSymbols()[i], text.alignment == i));
    m_alignment[3]->setFace(switchFace(QStringLiteral("character.square"), hasBackground));
    m_background->setVisible(hasBackground);
    m_background->setSelected(text.backgroundHex.value_or(QString()));
}

void TextStyleTab::commit(const std::function<void(TextOverlay&)>& setter)
{
    // Without a shown text there is no id to pass on, so clicks on tiles or colours do nothing.
    if (m_text)
        m_commit(m_text->id, setter);
}

} // namespace olvo
