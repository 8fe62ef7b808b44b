/*
 * Lays out the streaming settings as cards of tiles and a switch, all driven by the live
 * controller. A click runs a small edit through change, which copies the controller's settings,
 * alters the copy, assigns it back and calls refresh. refresh reads the controller and updates the
 * summary, tiles, footnote and estimate; the controller's signals for settings, phase and dual
 * format lead to it as well. Streaming both formats at once is a state of the controller beside
 * the settings record, so the format tiles set it directly. The make methods must all have run
 * before the first refresh, which uses the widgets they store.
 */
#include "app/settings/StreamingPage.h"

#include "app/settings/OptionTile.h"
#include "app/settings/PageHeader.h"
#include "app/settings/RoundedPanel.h"
#include "app/settings/SettingsLook.h"
#include "app/settings/SettingsModule.h"
#include "ui/SettingsSwitch.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace olvo {

namespace {

using Quality = LiveSettings::Quality;
using Orientation = LiveSettings::Orientation;

// The tiles are stored in the order of this array, while qualityTile finds them by caseIndex, so
// the order must match that of the Quality cases.
constexpr std::array<Quality, 3> qualities{Quality::low, Quality::standard, Quality::high};
constexpr std::array<int, 2> frameRates{30, 60};
// formatTile relies on this order matching the Orientation cases in the same way.
constexpr std::array<Orientation, 2> formats{Orientation::portrait, Orientation::landscape};

QString formatLabel(Orientation orientation)
{
    return orientation == Orientation::portrait ? QStringLiteral("9:16") : QStringLiteral("16:9");
}

QString bothLabel()
{
    return QStringLiteral("Both");
}

// A small drawing inside a tile that follows the tile's selection.
class TileGlyph : public QWidget {
public:
    TileGlyph(QSize size, QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(size);
    }

    void setTileSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

protected:
    bool m_selected = false;
};

// The three bars of a quality tile, lit up to the quality's level.
class LevelBars : public TileGlyph {
public:
    // The width is three bars of 4 pixels and two gaps of 2, which makes 16; paintEvent repeats
    // these sizes as a step of 6 and a height of 12.
    LevelBars(int level, QWidget* parent)
        : TileGlyph(QSize(3 * 4 + 2 * 2, 12), parent)
        , m_level(level)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int bar = 1; bar <= 3; ++bar) {
            // The bars are 6, 9 and 12 high. Their tops lie at 12 - height, so 6, 3 and 0, and
            // they all stand on the bottom edge.
            const qreal height = 3 * bar + 3;
            QPainterPath path;
            path.addRoundedRect(QRectF((bar - 1) * 6, 12 - height, 4, height), 1, 1);
            painter.fillPath(path, StreamingPage::levelBarColor(m_level, bar, m_selected));
        }
    }

private:
    int m_level;
};

// The outline of a frame in the format's shape.
class FrameGlyph : public TileGlyph {
public:
    FrameGlyph(Orientation orientation, QWidget* parent)
        : TileGlyph(orientation == Orientation::portrait ? QSize(12, 22) : QSize(22, 12), parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintRoundedLook(painter, QRectF(rect()),
                         {Qt::transparent, 2, m_selected ? Theme::accent() : Theme::secondaryText(), 1.5});
    }
};

// The layout of a tile's label: no margins, the given spacing.
template <typename Layout>
Layout* labelLayout(QWidget* label, int spacing)
{
    // Constructing the layout with the label installs it there, so widgets added to it become the
    // label's children.
    auto* layout = new Layout(label);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Marks a tile selected, with the drawings of its label.
void selectGlyphs(OptionTile* tile, bool selected)
{
    tile->setSelected(selected);
    // Only direct children are looked at, so a drawing must have the label itself as its parent.
    // The children also include the layout and the text labels, which the cast filters out; a
    // label without drawings just gets its tile marked.
    for (QObject* child : tile->label()->children())
        if (auto* glyph = dynamic_cast<TileGlyph*>(child))
            glyph->setTileSelected(selected);
}

QHBoxLayout* tileRow(QWidget* owner)
{
    // The layout has to be installed on its owner from the start, because addTile takes the parent
    // of each tile from row->parentWidget().
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return row;
}

} // namespace

StreamingPage::StreamingPage(LiveController& live, QWidget* parent)
    : QWidget(parent)
    , m_live(live)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(new PageHeader(QStringLiteral("Streaming"),
                                     QStringLiteral("How Olvo Studio sends your stream out. These settings are "
                                                    "kept on this computer."),
                                     this));
    layout->addWidget(makeSummaryRow());
    layout->addWidget(makeQualityModule());

    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addWidget(makeFrameRateModule());
    pair->addWidget(makeFormatModule());
    layout->addLayout(pair);

    layout->addWidget(makeRecordingModule());
    layout->addStretch(1);

    connect(&m_live, &LiveController::settingsChanged, this, [this] { refresh(); });
    connect(&m_live, &LiveController::phaseChanged, this, [this] { refresh(); });
    connect(&m_live, &LiveController::dualFormatChanged, this, [this] { refresh(); });
    // The chips, estimate and format footnote are still empty here, and no tile has been marked
    // yet. This first call fills them in and has to come after all the make methods.
    refresh();
}

QString StreamingPage::bitrateLabel(qint64 bitsPerSecond)
{
    const double megabits = double(bitsPerSecond) / 1'000'000;
    // Whole megabits lose the decimal: 3,000,000 gives "3 Mbps" and 1,200,000 gives "1.2 Mbps". A
    // value that only rounds to a whole number keeps it, so 3,960,000 gives "4.0 Mbps".
    if (megabits == std::trunc(megabits))
        return QString::number(megabits, 'f', 0) + QStringLiteral(" Mbps");
    return QString::asprintf("%.1f Mbps", megabits);
}

QString StreamingPage::sizeEstimate(const LiveSettings& settings)
{
    const qint64 bitsPerSecond = LiveSettings::videoBitrate(settings.quality) + settings.audioBitrate;
    // Bits per second times 60 and 0.125 are bytes per minute, cut to whole megabytes. The hourly
    // figure is built on that cut value so the two shown numbers agree. For example, 2,628,000
    // bits per second make 19.71, cut to 19 MB, and 19 * 60 / 1000 = 1.14 shows as 1.1 GB, where
    // the uncut value would show 1.2.
    const qint64 megabytesPerMinute = qint64(std::trunc(double(bitsPerSecond) * 60 * 0.125 / 1'000'000));
    const double gigabytesPerHour = double(megabytesPerMinute) * 60 / 1000;
    return QStringLiteral("\u2248 ") + QString::asprintf("%lld", static_cast<long long>(megabytesPerMinute))
        + QStringLiteral(" MB / min  \u00b7  \u2248 ") + QString::asprintf("%.1f", gigabytesPerHour)
        + QStringLiteral(" GB / hour");
}

QString StreamingPage::qualityLabel(Quality quality)
{
    return QString::number(qint64(LiveSettings::frameHeight(quality))) + u'p';
}

int StreamingPage::qualityLevel(Quality quality)
{
    // The level is the case's position counted from 1, so reordering the Quality cases would
    // change how many bars light up.
    return caseIndex(quality) + 1;
}

QColor StreamingPage::levelBarColor(int level, int bar, bool tileSelected)
{
    // Bars above the level stay faint whether or not the tile is selected. At level 2, bars 1 and
    // 2 are lit and bar 3 is faint.
    if (bar > level)
        return settings::withAlpha(Qt::white, 0.12);
    return tileSelected ? Theme::accent() : settings::withAlpha(Qt::white, 0.5);
}

QWidget* StreamingPage::makeSummaryRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // A radius of 3 on a 6 by 6 panel makes a circle. refresh casts m_dot back to RoundedPanel, so
    // it has to stay one.
    m_dot = new RoundedPanel({Theme::secondaryText(), 3}, row);
    m_dot->setFixedSize(6, 6);
    layout->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_summaryWord = settings::makeLabel(QString(), settings::monoFont(9, QFont::Bold), Theme::secondaryText(), row);
    layout->addWidget(m_summaryWord, 0, Qt::AlignVCenter);

    // The loop variable is a reference to the array's slot, so each new label is stored in m_chips
    // itself.
    for (QLabel*& chip : m_chips) {
        chip = new QLabel(row);
        chip->setTextFormat(Qt::PlainText);
        chip->setFont(settings::monoFont(10, QFont::Medium));
        chip->setFixedHeight(20);
        chip->setAlignment(Qt::AlignCenter);
        chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 0 7px;")
                                .arg(settings::cssColor(Theme::white()), settings::cssColor(Theme::raised())));
        layout->addWidget(chip, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    // The note is created once with fixed text; refresh only shows it while live and hides it
    // otherwise.
    m_nextStreamNote = settings::makeLabel(QStringLiteral("Changes apply next stream"), studioFont(10),
                                           Theme::secondaryText(), row);
    layout->addWidget(m_nextStreamNote, 0, Qt::AlignVCenter);
    return row;
}

SettingsModule* StreamingPage::makeQualityModule()
{
    auto* module = new SettingsModule(
        QStringLiteral("Quality"), QStringLiteral("dial.medium"),
        QStringLiteral("Olvo starts at this bitrate and backs off automatically if the connection can't keep up."),
        this);
    auto* content = new QWidget;
    QHBoxLayout* row = tileRow(content);
    for (std::size_t i = 0; i < qualities.size(); ++i) {
        const Quality quality = qualities[i];
        auto* label = new QWidget;
        auto* stack = labelLayout<QVBoxLayout>(label, 5);
        stack->addWidget(settings::makeLabel(qualityLabel(quality), settings::monoFont(15, QFont::Bold),
                                             Theme::white(), label),
                         0, Qt::AlignHCenter);
        stack->addWidget(settings::makeLabel(bitrateLabel(LiveSettings::videoBitrate(quality)),
                                             settings::monoFont(10), Theme::secondaryText(), label),
                         0, Qt::AlignHCenter);
        // The bars are given the label as parent so that selectGlyphs finds them among its direct
        // children.
        stack->addWidget(new LevelBars(qualityLevel(quality), label), 0, Qt::AlignHCenter);

        // The edit captures the quality by value because it runs on a later click, long after this
        // loop has ended.
        m_qualityTiles[i] = addTile(row, qualityLabel(quality), label,
                                    [quality](LiveSettings& settings) { settings.quality = quality; });
    }
    module->setContent(content);
    return module;
}

SettingsModule* StreamingPage::makeFrameRateModule()
{
    auto* module = new SettingsModule(
        QStringLiteral("Frame rate"), QStringLiteral("speedometer"),
        QStringLiteral("60 fps is smoother for gaming and fast motion, and needs more bandwidth."), this);
    auto* content = new QWidget;
    QHBoxLayout* row = tileRow(content);
    for (std::size_t i = 0; i < frameRates.size(); ++i) {
        const int rate = frameRates[i];
        auto* label = new QWidget;
        label->setFixedHeight(22);
        auto* line = labelLayout<QHBoxLayout>(label, 3);
        line->addWidget(settings::makeLabel(QString::number(rate), settings::monoFont(18, QFont::Bold),
                                            Theme::white(), label),
                        0, Qt::AlignBottom);
        QLabel* unit = settings::makeLabel(QStringLiteral("fps"), settings::monoFont(10), Theme::secondaryText(), label);
        // Both labels are aligned to the bottom, and this margin lifts the small unit 3 pixels
        // above the edge it shares with the larger number.
        unit->setContentsMargins(0, 0, 0, 3);
        line->addWidget(unit, 0, Qt::AlignBottom);

        m_frameRateTiles[i] = addTile(row, QString::number(rate) + QStringLiteral(" fps"), label,
                                      [rate](LiveSettings& settings) { settings.frameRate = rate; });
    }
    module->setContent(content);
    return module;
}

SettingsModule* StreamingPage::makeFormatModule()
{
    // The footnote starts as an empty text because it depends on whether a stream is live; refresh
    // sets it.
    m_formatModule = new SettingsModule(QStringLiteral("Format"), QStringLiteral("aspectratio"), QString(), this);
    m_formatRow = new QWidget;
    QHBoxLayout* row = tileRow(m_formatRow);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const Orientation orientation = formats[i];
        auto* label = new QWidget;
        label->setFixedHeight(22);
        auto* line = labelLayout<QHBoxLayout>(label, 8);
        line->addWidget(new FrameGlyph(orientation, label), 0, Qt::AlignVCenter);
        line->addWidget(settings::makeLabel(formatLabel(orientation), settings::monoFont(13, QFont::Bold),
                                            Theme::white(), label),
                        0, Qt::AlignVCenter);

        // The settings passed in are the copy made by change, while setDualFormat acts on the
        // controller at once. A refresh set off by that call still sees the old orientation; the
        // one at the end of change comes after the new one has been assigned.
        m_formatTiles[i] = addTile(row, formatLabel(orientation), label, [this, orientation](LiveSettings& settings) {
            // One format only from now on, as in Live's format picker.
            m_live.setDualFormat(false);
            settings.orientation = orientation;
        });
    }
    // Both at once, as Live's format picker offers it.
    auto* both = new QWidget;
    both->setFixedHeight(22);
    // Its word alone: the module is half a row wide.
    auto* line = labelLayout<QHBoxLayout>(both, 0);
    line->addWidget(settings::makeLabel(bothLabel(), settings::monoFont(13, QFont::Bold), Theme::white(), both), 0,
                    Qt::AlignVCenter);
    // The edit leaves the record as it was, so the orientation chosen before is still in the
    // settings when both formats are switched on.
    m_bothTile = addTile(row, bothLabel(), both, [this](LiveSettings&) { m_live.setDualFormat(true); });
    // refresh fetches this effect through graphicsEffect() and casts it to QGraphicsOpacityEffect,
    // so the row must keep an effect of this type. The row takes ownership of it.
    auto* dimming = new QGraphicsOpacityEffect(m_formatRow);
    dimming->setOpacity(1.0);
    m_formatRow->setGraphicsEffect(dimming);
    m_formatModule->setContent(m_formatRow);
    return m_formatModule;
}

SettingsModule* StreamingPage::makeRecordingModule()
{
    auto* module = new SettingsModule(
        QStringLiteral("Recording"), QStringLiteral("record.circle"),
        QStringLiteral("Saves the broadcast to drafts as it goes out, so you can cut clips from it afterwards. It "
                       "keeps writing even if the connection drops."),
        this);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(settings::makeLabel(QStringLiteral("Record a VOD while streaming"),
                                        studioFont(12, QFont::DemiBold), Theme::white(), content));
    m_estimate = settings::makeLabel(QString(), settings::monoFont(10), Theme::secondaryText(), content);
    text->addWidget(m_estimate);
    row->addLayout(text);
    row->addStretch(1);
    m_recordSwitch = new SettingsSwitch(content);
    // The switch reports its state as `on`, which is captured by value and written through change
    // like a tile's edit.
    connect(m_recordSwitch, &SettingsSwitch::clicked, this, [this](bool on) {
        change([on](LiveSettings& settings) { settings.recordsVOD = on; });
    });
    row->addWidget(m_recordSwitch, 0, Qt::AlignVCenter);
    module->setContent(content);
    return module;
}

OptionTile* StreamingPage::addTile(QHBoxLayout* row, const QString& text, QWidget* label,
                                   std::function<void(LiveSettings&)> edit)
{
    auto* tile = new OptionTile(row->parentWidget());
    tile->setText(text);
    tile->setLabel(label);
    // The edit is moved into the connection and lives as long as it does, so every click on the
    // tile can run it again.
    connect(tile, &OptionTile::clicked, this, [this, edit = std::move(edit)] { change(edit); });
    row->addWidget(tile);
    return tile;
}

void StreamingPage::change(const std::function<void(LiveSettings&)>& edit)
{
    // Working on a copy keeps the fields that the edit doesn't touch, and the controller gets the
    // record in one assignment. The closing refresh brings the tiles in line with the controller
    // without relying on a signal from it.
    LiveSettings settings = m_live.settings();
    edit(settings);
    m_live.setSettings(settings);
    refresh();
}

bool StreamingPage::isLive() const
{
    // Only this one phase counts as live; in any other the format row stays enabled and the
    // summary reads OUTPUT.
    return m_live.phase() == LiveController::Phase::live;
}

// Values flow one way here, from the controller to the widgets. The method calls no setter of the
// controller, so its signals can lead here without starting another change.
void StreamingPage::refresh()
{
    const LiveSettings& settings = m_live.settings();
    const bool live = isLive();

    static_cast<RoundedPanel*>(m_dot)->setLook(
        {live ? Theme::accent() : settings::withAlpha(Theme::secondaryText(), 0.6), 3});
    m_summaryWord->setText(live ? QStringLiteral("LIVE") : QStringLiteral("OUTPUT"));
    settings::setLabelColor(m_summaryWord, live ? Theme::accent() : Theme::secondaryText());
    // The list needs one text for each label in m_chips, since the loop below reads it by the
    // label's index. Adding a chip means changing the array's size in the header too.
    const QStringList chips{
        qualityLabel(settings.quality),
        QString::number(std::trunc(settings.frameRate), 'f', 0) + QStringLiteral(" fps"),
        bitrateLabel(LiveSettings::videoBitrate(settings.quality)),
        m_live.dualFormat() ? bothLabel() : formatLabel(settings.orientation),
        settings.recordsVOD ? QStringLiteral("VOD on") : QStringLiteral("VOD off"),
    };
    for (std::size_t i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setText(chips[qsizetype(i)]);
    m_nextStreamNote->setVisible(live);

    for (std::size_t i = 0; i < qualities.size(); ++i)
        selectGlyphs(m_qualityTiles[i], settings.quality == qualities[i]);
    // A stored rate other than 30 or 60 leaves both tiles unselected. These labels hold no
    // drawings, so the tile alone is marked.
    for (std::size_t i = 0; i < frameRates.size(); ++i)
        m_frameRateTiles[i]->setSelected(settings.frameRate == frameRates[i]);
    const bool dual = m_live.dualFormat();
    // While both formats are on, neither single tile is selected, whatever orientation the
    // settings still hold.
    for (std::size_t i = 0; i < formats.size(); ++i)
        selectGlyphs(m_formatTiles[i], !dual && settings.orientation == formats[i]);
    selectGlyphs(m_bothTile, dual);
    // Disabling the row is what stops clicks on the format tiles during a stream; the lower
    // opacity only shows it. The other cards stay enabled, and the note in the summary row says
    // when their changes apply.
    m_formatRow->setEnabled(!live);
    static_cast<QGraphicsOpacityEffect*>(m_formatRow->graphicsEffect())->setOpacity(live ? 0.45 : 1.0);
    m_formatModule->setFootnote(live ? QStringLiteral("Locked while you're live.")
                                     : QStringLiteral("Vertical drops straight onto the editor's 9:16 canvas."));

    m_estimate->setText(sizeEstimate(settings));
    m_recordSwitch->setChecked(settings.recordsVOD);
}

QString StreamingPage::summaryWord() const
{
    return m_summaryWord->text();
}

QStringList StreamingPage::summaryChips() const
{
    QStringList texts;
    // The texts come back in the order refresh sets them: quality, frame rate, bitrate, format and
    // VOD.
    for (QLabel* chip : m_chips)
        texts << chip->text();
    return texts;
}

bool StreamingPage::showsNextStreamNote() const
{
    // isVisible would also be false while the page or its window is not on screen. isHidden tells
    // only whether the note itself is hidden, which is what refresh decides.
    return !m_nextStreamNote->isHidden();
}

QString StreamingPage::sizeEstimateText() const
{
    return m_estimate->text();
}

OptionTile* StreamingPage::qualityTile(Quality quality) const
{
    return m_qualityTiles[std::size_t(caseIndex(quality))];
}

OptionTile* StreamingPage::frameRateTile(int framesPerSecond) const
{
    // The rate is searched for by value, as it has no case index; any rate without a tile gives
    // null.
    for (std::size_t i = 0; i < frameRates.size(); ++i)
        if (frameRates[i] == framesPerSecond)
            return m_frameRateTiles[i];
    return nullptr;
}

OptionTile* StreamingPage::formatTile(Orientation orientation) const
{
    // This covers the two single formats only; the tile for both is kept apart in m_bothTile.
    return m_formatTiles[std::size_t(caseIndex(orientation))];
}

} // namespace olvo
