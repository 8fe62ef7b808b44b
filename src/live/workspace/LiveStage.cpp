/*
 * Shows the live preview on a black area with one card per format and a strip of moments
 * underneath. Both cards and both label rows are built once and live as long as the stage;
 * switching between the single and the dual layout shows, hides and moves them instead of
 * rebuilding them. All placement happens in relayout(), which reads the controller's formats and
 * the scene engine's focus afresh, so no layout state can go stale. It runs at the end of the
 * constructor, on the area's resizes and on four signals of the controller and the engine.
 */
#include "live/workspace/LiveStage.h"

#include "engine/Theme.h"
#include "live/momentviews/MomentStrip.h"
#include "streaming/moments/SessionMoments.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/session/LiveController.h"
#include "live/workspace/FormatGlyph.h"
#include "live/workspace/PreviewCard.h"
#include "live/workspace/StageGeometry.h"
#include "ui/TextLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace olvo {

namespace {

// The preview area: black, and it lays the cards out whenever its size changes.
class PreviewArea : public QWidget {
public:
    // Takes the stage by reference and calls back into it, so it must not outlive the stage; being
    // its child widget ensures that.
    PreviewArea(LiveStage& stage, QWidget* parent)
        : QWidget(parent)
        , m_stage(stage)
    {
        setObjectName(QStringLiteral("livePreview"));
        setAutoFillBackground(true);
        QPalette ground = palette();
        ground.setColor(QPalette::Window, Qt::black);
        setPalette(ground);
    }

protected:
    // The cards and label rows sit in no layout, so without this call they would keep their old
    // places after a resize. Qt holds resize events back until a widget is shown, so this does not
    // run before the stage's constructor has made the cards.
    void resizeEvent(QResizeEvent*) override { m_stage.relayout(); }

private:
    LiveStage& m_stage;
};

// Any value other than horizontal gets the vertical text.
QString formatLabelText(LiveFormat format)
{
    return format == LiveFormat::horizontal ? QStringLiteral("HORIZONTAL · 16:9") : QStringLiteral("VERTICAL · 9:16");
}

} // namespace

LiveStage::LiveStage(LiveController& live, SceneEngine& scenes, SessionMoments& session,
                     std::function<void(const QUuid&)> onOpenProperties, QWidget* parent)
    : QWidget(parent)
    , m_live(live)
    , m_scenes(scenes)
{
    setObjectName(QStringLiteral("liveStage"));
    setMinimumSize(420, 260);
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Qt::black);
    setPalette(ground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_area = new PreviewArea(*this, this);
    // The stretch of 1 gives the area whatever height the strip leaves. At the minimum height of
    // 260 that is 260 - 10 spacing - 72 for the strip slot (64 plus 8 below) = 178.
    column->addWidget(m_area, 1);

    m_horizontal = new PreviewCard(LiveFormat::horizontal, live, scenes, onOpenProperties, m_area);
    m_vertical = new PreviewCard(LiveFormat::vertical, live, scenes, onOpenProperties, m_area);
    for (LiveFormat format : {LiveFormat::horizontal, LiveFormat::vertical}) {
        // The row is the parent of both glyph and text. relayout() relies on this: it gets from
        // the text to the row through parentWidget(), and from there to the glyph by its object
        // name.
        auto* row = new QWidget(m_area);
        auto* items = new QHBoxLayout(row);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(5);
        auto* glyph = new QLabel(row);
        glyph->setObjectName(QStringLiteral("glyph"));
        auto* text = makeTextLabel(formatLabelText(format), monospacedFont(9, QFont::Bold), Theme::secondaryText(), row);
        // font() hands out the label's font as a copy, so the spacing takes effect when the font
        // is set again.
        QFont font = text->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        text->setFont(font);
        items->addWidget(glyph);
        items->addWidget(text);
        (format == LiveFormat::horizontal ? m_horizontalLabel : m_verticalLabel) = text;
    }

    m_stripSlot = new QWidget(this);
    m_stripSlot->setObjectName(QStringLiteral("momentStripSlot"));
    auto* slotLayout = new QVBoxLayout(m_stripSlot);
    slotLayout->setContentsMargins(12, 0, 12, 8);
    m_strip = new MomentStrip(session, MomentStrip::defaultWindow, m_stripSlot);
    m_strip->setFixedHeight(64);
    slotLayout->addWidget(m_strip);
    column->addWidget(m_stripSlot);

    // The lambda takes no arguments, so it fits signals with different parameters; what changed is
    // read again in relayout().
    const auto again = [this] { relayout(); };
    connect(&live, &LiveController::dualFormatChanged, this, again);
    connect(&live, &LiveController::settingsChanged, this, again);
    connect(&live, &LiveController::isPreviewingChanged, this, again);
    connect(&scenes, &SceneEngine::focusFormatChanged, this, again);
    // Gives the cards their mixers and primary flags before the first show; the sizes are put
    // right by the resize event that comes with it.
    relayout();
}

// Both cards are told, also the hidden one, because a later change of format can bring it up.
void LiveStage::setHasRequestedCamera(bool requested)
{
    m_horizontal->setHasRequestedCamera(requested);
    m_vertical->setHasRequestedCamera(requested);
}

PreviewCard& LiveStage::card(LiveFormat format) const
{
    return format == LiveFormat::horizontal ? *m_horizontal : *m_vertical;
}

QLabel& LiveStage::formatLabel(LiveFormat format) const
{
    return format == LiveFormat::horizontal ? *m_horizontalLabel : *m_verticalLabel;
}

void LiveStage::relayout()
{
    const double W = m_area->width();
    const double H = m_area->height();
    const bool dual = m_live.dualFormat();
    const LiveFormat primary = m_live.primaryFormat();
    // Rounds to whole pixels and keeps width and height at 1 or more, so a tiny area still gives a
    // valid rectangle. A 202.5 wide card becomes 203.
    const auto rounded = [](double x, double y, double w, double h) {
        return QRect(int(std::lround(x)), int(std::lround(y)), std::max(1, int(std::lround(w))),
                     std::max(1, int(std::lround(h))));
    };

    // The main mixer carries the primary format; the vertical one only the
    // vertical format of the dual layout.
    if (dual) {
        m_horizontal->setMixer(m_live.mixer());
        m_vertical->setMixer(m_live.verticalMixer());
    } else {
        card(primary).setMixer(m_live.mixer());
        // In the single layout the hidden card gives up its mixer, so a mixer it had in the dual
        // layout does not stay with it.
        card(primary == LiveFormat::horizontal ? LiveFormat::vertical : LiveFormat::horizontal).setMixer(nullptr);
    }
    m_horizontal->setPrimary(primary == LiveFormat::horizontal);
    m_vertical->setPrimary(primary == LiveFormat::vertical);

    // The rows, not the text labels themselves, so the glyphs are hidden along with the texts.
    QWidget* labelRows[] = {m_horizontalLabel->parentWidget(), m_verticalLabel->parentWidget()};
    if (!dual) {
        PreviewCard& shown = card(primary);
        PreviewCard& hidden = card(primary == LiveFormat::horizontal ? LiveFormat::vertical : LiveFormat::horizontal);
        hidden.hide();
        for (QWidget* row : labelRows)
            row->hide();
        const QSizeF size = stage::singlePreviewSize(W, H, primary);
        shown.setGeometry(rounded((W - size.width()) / 2, (H - size.height()) / 2, size.width(), size.height()));
        shown.setBorderOpacity(0);
        shown.show();
        return;
    }

    // Both cards share this height and differ in width: for h = 360 the wide one is 640 and the
    // tall one 202.5. The pair with its gap is centred across, and the label line plus cards is
    // centred down.
    const double h = stage::dualPreviewHeight(W, H);
    const double wide = h * 16.0 / 9.0;
    const double tall = h * 9.0 / 16.0;
    const double totalWidth = wide + stage::dualSpacing + tall;
    const double totalHeight = stage::labelHeight + stage::labelSpacing + h;
    const double left = (W - totalWidth) / 2;
    const double top = (H - totalHeight) / 2;
    const LiveFormat focus = m_scenes.focusFormat();
    struct Column {
        LiveFormat format;
        double x;
        double width;
    };
    for (const Column& c : {Column{LiveFormat::horizontal, left, wide},
                            Column{LiveFormat::vertical, left + wide + stage::dualSpacing, tall}}) {
        const bool focused = c.format == focus;
        QLabel& text = formatLabel(c.format);
        setLabelColour(&text, focused ? Theme::accent() : Theme::secondaryText());
        // Looked up by the object name given in the constructor; renaming it there would make this
        // null.
        auto* glyph = text.parentWidget()->findChild<QLabel*>(QStringLiteral("glyph"));
        glyph->setPixmap(formatGlyphPixmap(c.format == LiveFormat::horizontal ? FormatGlyph::horizontal
                                                                               : FormatGlyph::vertical,
                                           11, focused ? Theme::accent() : Theme::secondaryText(),
                                           devicePixelRatioF()));
        QWidget* row = text.parentWidget();
        // Must come after the glyph and colour are set and before width() is read below, since the
        // centring over the card uses the row's fitted width.
        row->adjustSize();
        row->setFixedHeight(int(stage::labelHeight));
        row->move(int(std::lround(c.x + (c.width - row->width()) / 2)), int(std::lround(top)));
        row->show();
        PreviewCard& shown = card(c.format);
        shown.setGeometry(rounded(c.x, top + stage::labelHeight + stage::labelSpacing, c.width, h));
        // The outline marks the focused format. The single layout sets it to 0, as there is no
        // second card to tell apart.
        shown.setBorderOpacity(focused ? 0.6 : 0);
        shown.show();
    }
}

} // namespace olvo
