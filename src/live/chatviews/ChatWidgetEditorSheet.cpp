/*
 * Builds a dialog of three tabs under a preview, while the chat style itself stays with the caller
 * and is reached through a getter and a setter. A click or slider move goes to edit(), which reads
 * the style, changes one field, writes it back and calls refresh(). refresh() reads the style
 * again and sets controls, marks and previews from it, with m_refreshing raised so that the
 * signals this fires do not come back as edits. The make functions create the controls and must
 * have run before the first refresh(). The constructor keeps a copy of the opening style for
 * reject() to restore.
 */
#include "live/chatviews/ChatWidgetEditorSheet.h"

#include "engine/Theme.h"
#include "live/chatviews/ChatSheetControls.h"
#include "live/chatviews/ChatWidgetPreview.h"
#include "ui/StudioStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace olvo {
namespace {

// The order is that of the cards: makeThemeTab() creates one card per entry, and refresh() pairs
// card i with entry i again.
constexpr ChatWidgetTheme kThemes[] = {ChatWidgetTheme::text, ChatWidgetTheme::blackBox, ChatWidgetTheme::bubble,
                                       ChatWidgetTheme::neon};
// Paired by index with m_fontChips in the same way, entry 0 with the first chip.
constexpr ChatWidgetFont kFonts[] = {ChatWidgetFont::system, ChatWidgetFont::systemBold, ChatWidgetFont::rounded,
                                     ChatWidgetFont::serif, ChatWidgetFont::monospaced};

} // namespace

// The preview header: a dark gradient with the large preview over it, 86%
// of the header's width, centred.
class ChatPreviewHeader : public QWidget {
public:
    // Makes the preview a child of the header, which then owns and deletes it. It gets no geometry
    // here, since the width is not settled yet; relayout() gives it one.
    explicit ChatPreviewHeader(ChatWidgetPreview* preview)
        : m_preview(preview)
    {
        setFixedHeight(220);
        preview->setParent(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor::fromRgbF(0.16f, 0.16f, 0.16f));
        gradient.setColorAt(1, QColor::fromRgbF(0.08f, 0.08f, 0.08f));
        painter.fillRect(rect(), gradient);
    }
    void resizeEvent(QResizeEvent*) override { relayout(); }

public:
    // Runs on a resize and also from refresh(), because a new font, theme or line count alters the
    // height the text needs while the header keeps its size. At a width of 480 the margin is 33.6,
    // rounded to 34, and the preview 412.8, rounded to 413. Content of 149.2 pixels gives 150 + 2
    // = 152, placed (220 - 152) / 2 = 34 from the top.
    void relayout()
    {
        const int margin = int(std::lround(width() * 0.07));
        const int wide = int(std::lround(width() * 0.86));
        // Measured at the very width the preview is about to get, since wrapping depends on it.
        // Content taller than the header is cut to the header's height, which also keeps the top
        // offset below from going negative.
        const int high = std::min(height(), int(std::ceil(m_preview->contentHeight(wide))) + 2);
        m_preview->setGeometry(margin, (height() - high) / 2, wide, high);
    }

private:
    ChatWidgetPreview* m_preview;
};

namespace {

QLabel* label(const QString& text, double size, QFont::Weight weight, const QColor& colour, bool monospaced = false)
{
    auto* made = new QLabel(text);
    made->setFont(monospaced ? studioMonospacedDigitFont(size, weight) : studioFont(size, weight));
    made->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    return made;
}

// setLayout() makes the new widget the parent of the layout and of the widgets already in it, so
// content must be a layout that no widget holds yet. Its margins are overwritten here; spacing and
// stretches set by the caller stay.
QWidget* paddedRow(QLayout* content, int horizontal, int vertical)
{
    auto* row = new QWidget;
    content->setContentsMargins(horizontal, vertical, horizontal, vertical);
    row->setLayout(content);
    return row;
}

QLabel* sectionHeader(const QString& title)
{
    QLabel* made = label(title.toUpper(), 11, QFont::DemiBold, Theme::secondaryText());
    made->setContentsMargins(16, 16, 16, 4);
    return made;
}

// The leading-aligned column of a tab's content.
QVBoxLayout* pageColumn(QWidget* page, int top, int bottom, int spacing)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, top, 0, bottom);
    column->setSpacing(spacing);
    return column;
}

QScrollArea* scrolling(QWidget* content)
{
    auto* area = new QScrollArea;
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns auto fill on for the widget it is given. Done
    // earlier, the page would paint its own ground over the sheet's surface colour.
    content->setAutoFillBackground(false);
    return area;
}

} // namespace

// These strings are both the captions of the tab buttons and the keys that tabFromRawValue() looks
// up, so rewording one changes both.
QString ChatWidgetEditorSheet::rawValue(Tab tab)
{
    switch (tab) {
    case Tab::theme:
        return QStringLiteral("Theme");
    case Tab::font:
        return QStringLiteral("Font");
    case Tab::feature:
        break;
    }
    return QStringLiteral("Feature");
}

// Compares whole strings with case: "Font" gives Tab::font, while "font" gives no tab.
std::optional<ChatWidgetEditorSheet::Tab> ChatWidgetEditorSheet::tabFromRawValue(const QString& rawValue)
{
    for (Tab tab : allTabs) {
        if (ChatWidgetEditorSheet::rawValue(tab) == rawValue)
            return tab;
    }
    return std::nullopt;
}

// The header and the theme cards draw from this same list; the cards take its first three
// messages.
const QList<ChatMessage>& ChatWidgetEditorSheet::sampleChatMessages()
{
    using P = StreamDestination::Platform;
    static const QList<ChatMessage> samples {
        ChatMessage::received(P::facebook, QStringLiteral("Min"), QStringLiteral("Hello")),
        ChatMessage::received(P::youtube, QStringLiteral("Jay"), QStringLiteral("Hey!")),
        ChatMessage::received(P::kick, QStringLiteral("Amy"), QStringLiteral("I'm so excited!")),
        ChatMessage::received(P::twitch, QStringLiteral("Sun"),
                              QStringLiteral("A much anticipated stream ") + QString::fromUcs4(U"\U0001F49B\U0001F49B")),
    };
    return samples;
}

// Order and spelling both matter. The rows build their buttons in this order, refresh() finds a
// button's colour again by index, and the string itself is what a click stores in the style.
const QStringList& ChatWidgetEditorSheet::chatColorSwatches()
{
    static const QStringList swatches {"#FFFFFF", "#B0B0B0", "#4A90FF", "#4ACB6B", "#FFD84A",
                                       "#FF9E3D", "#FF5C5C", "#E0559B", "#9B5CFF"};
    return swatches;
}

QString ChatWidgetEditorSheet::percentText(double opacity)
{
    // The finite check comes before the cast because turning NaN or infinity into an integer is
    // undefined; such input shows as 0%. An opacity of 0.857 becomes 85.7 and then 85%.
    const double percent = std::trunc(opacity * 100);
    return QString::number(std::isfinite(percent) ? qint64(percent) : 0) + QStringLiteral("%");
}

QString ChatWidgetEditorSheet::lifetimeText(double seconds)
{
    // Fractions are cut, so 59.9 still reads 59s. 125 passes the first test: 125 / 60 gives "2 min
    // " and the remainder 5 adds "5s".
    const qint64 whole = std::isfinite(seconds) ? qint64(std::trunc(seconds)) : 0;
    if (seconds < 60)
        return QString::number(whole) + QStringLiteral("s");
    QString text = QString::number(whole / 60) + QStringLiteral(" min ");
    if (whole % 60 != 0)
        text += QString::number(whole % 60) + QStringLiteral("s");
    return text;
}

// m_opened is read through m_binding and not through the parameter, which has been moved from by
// then. This relies on m_binding being declared before m_opened, and the getter must already be
// callable here.
ChatWidgetEditorSheet::ChatWidgetEditorSheet(Binding style, QWidget* parent)
    : QDialog(parent)
    , m_binding(std::move(style))
    , m_opened(m_binding.get())
{
    setWindowTitle(QStringLiteral("Chat Widget"));
    setMinimumSize(480, 560);
    setMaximumSize(520, 620);
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Theme::surface());
    setPalette(ground);

    // The pages go in in the order of the Tab enumerators, because refresh() uses the enumerator's
    // number as the page index.
    m_pages = new QStackedWidget;
    m_pages->addWidget(scrolling(makeThemeTab()));
    m_pages->addWidget(scrolling(makeFontTab()));
    m_pages->addWidget(scrolling(makeFeatureTab()));

    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_save = new QPushButton(QStringLiteral("Save"));
    m_save->setFont(studioFont(13, QFont::DemiBold));
    m_save->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Saving has nothing to write, because each change has already gone through the binding.
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(makeTabBar());
    layout->addWidget(m_pages, 1);
    layout->addWidget(paddedRow(buttons, 16, 12));
    resize(480, 560);
    // Comes last because it touches the header and the controls of all tabs without testing for
    // null. It also gives the marks and value texts their first state, which the make functions
    // leave unset.
    refresh();
}

// The comparison keeps an unchanged style from being written again, so opening and cancelling
// leaves the setter uncalled.
void ChatWidgetEditorSheet::reject()
{
    // Cancel, Escape and closing the window alike: back to the style the
    // sheet opened with.
    if (!(current() == m_opened))
        m_binding.set(m_opened);
    // Closing follows the write, so a listener to rejected() or finished() finds the opening style
    // already back.
    QDialog::reject();
}

QWidget* ChatWidgetEditorSheet::makeHeader()
{
    m_headerPreview = new ChatWidgetPreview;
    m_headerPreview->setMessages(sampleChatMessages());
    m_header = new ChatPreviewHeader(m_headerPreview);
    return m_header;
}

QWidget* ChatWidgetEditorSheet::makeTabBar()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // m_tabButtons fills in the order of allTabs, which refresh() relies on to find the button of
    // m_tab.
    for (Tab tab : allTabs) {
        auto* button = new QPushButton(rawValue(tab));
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("segment"));
        // A click toggles a checkable button by itself, so clicking the open tab again would leave
        // it unmarked; setTab() ends in refresh(), which checks it again.
        connect(button, &QPushButton::clicked, this, [this, tab] { setTab(tab); });
        m_tabButtons.append(button);
        row->addWidget(button, 1);
    }
    QWidget* bar = paddedRow(row, 16, 12);
    // The object name limits the rules to these buttons. The checked colour is written with its
    // alpha, since the plain name() would drop the 0.28.
    bar->setStyleSheet(QStringLiteral(
        "QPushButton#segment { background: %1; color: white; border: none; padding: 5px; }"
        "QPushButton#segment:checked { background: %2; }")
                           .arg(Theme::raised().name(), withAlpha(Qt::white, 0.28).name(QColor::HexArgb)));
    return bar;
}

QWidget* ChatWidgetEditorSheet::makeThemeTab()
{
    auto* page = new QWidget;
    QVBoxLayout* column = pageColumn(page, 16, 0, 18);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(16, 0, 16, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    int index = 0;
    // index / 2 is the row and index % 2 the column, so the third theme, index 2, opens the second
    // row at (1, 0). Cards and previews are appended together and stay matched by index with
    // kThemes.
    for (ChatWidgetTheme theme : kThemes) {
        auto* card = new ChatThemeCard(ChatWidgetStyle::label(theme));
        // An explicit minimum replaces the card's own minimum size hint in the grid, so the two
        // columns can shrink to the sheet's width.
        card->setMinimumWidth(10);
        card->preview()->setCompact(true);
        card->preview()->setMessages(sampleChatMessages().mid(0, 3));
        connect(card, &QAbstractButton::clicked, this, [this, theme] { edit([theme](ChatWidgetStyle& s) { s.theme = theme; }); });
        m_themeCards.append(card);
        m_cardPreviews.append(card->preview());
        grid->addWidget(card, index / 2, index % 2);
        ++index;
    }
    column->addLayout(grid);

    auto* opacity = new QVBoxLayout;
    opacity->setSpacing(8);
    auto* title = new QHBoxLayout;
    title->addWidget(label(QStringLiteral("Window opacity"), 13, QFont::Medium, Qt::white));
    title->addStretch();
    m_opacityText = label({}, 13, QFont::Normal, Theme::secondaryText(), true);
    title->addWidget(m_opacityText);
    opacity->addLayout(title);
    m_opacity = new QSlider(Qt::Horizontal);
    // Set before the connection below: raising the minimum from 0 lifts the value to 200 and fires
    // valueChanged, which would otherwise write a style and refresh a half-built sheet.
    m_opacity->setRange(200, 1000); // thousandths: continuous enough for a slider
    connect(m_opacity, &QSlider::valueChanged, this, [this](int value) {
        edit([value](ChatWidgetStyle& s) { s.windowOpacity = value / 1000.0; });
    });
    opacity->addWidget(m_opacity);
    opacity->setContentsMargins(16, 0, 16, 20);
    column->addLayout(opacity);
    column->addStretch();
    return page;
}

QWidget* ChatWidgetEditorSheet::makeFontTab()
{
    auto* page = new QWidget;
    QVBoxLayout* column = pageColumn(page, 16, 16, 22);

    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(16, 0, 16, 0);
    chipRow->setSpacing(8);
    for (ChatWidgetFont font : kFonts) {
        auto* chip = new ChatFontChip(ChatWidgetStyle::label(font));
        connect(chip, &QAbstractButton::clicked, this, [this, font] { edit([font](ChatWidgetStyle& s) { s.font = font; }); });
        m_fontChips.append(chip);
        chipRow->addWidget(chip);
    }
    // The stretch takes the spare width, so the chips are not pulled wider than they ask for.
    chipRow->addStretch();
    auto* chipScroll = new QScrollArea;
    chipScroll->setWidget(chips);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(40);
    chipScroll->viewport()->setAutoFillBackground(false);
    // After setWidget() again, for the same reason as in scrolling().
    chips->setAutoFillBackground(false);
    column->addWidget(chipScroll);

    column->addWidget(colourRow(QStringLiteral("Chat color"), false));
    column->addWidget(colourRow(QStringLiteral("Nickname color"), true));
    column->addStretch();
    return page;
}

// Builds the row for either colour field; nickname decides which list is filled and which field a
// click writes. Chat swatch i stands for colour i, but nickname swatch i stands for colour i - 1,
// as the automatic one comes first.
QWidget* ChatWidgetEditorSheet::colourRow(const QString& title, bool nickname)
{
    auto* block = new QVBoxLayout;
    block->setSpacing(10);
    block->addWidget(label(title, 13, QFont::Medium, Qt::white));
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(10);
    swatches->setContentsMargins(2, 0, 2, 0);
    QList<QAbstractButton*>& list = nickname ? m_nicknameSwatches : m_chatSwatches;
    if (nickname) {
        auto* automatic = new ChatColourSwatch(std::nullopt);
        automatic->setToolTip(QStringLiteral("Automatic"));
        // Having no stored colour is what stands for automatic; the preview then takes the colour
        // from the author's name.
        connect(automatic, &QAbstractButton::clicked, this,
                [this] { edit([](ChatWidgetStyle& s) { s.nicknameColorHex.reset(); }); });
        list.append(automatic);
        swatches->addWidget(automatic);
    }
    for (const QString& hex : chatColorSwatches()) {
        auto* swatch = new ChatColourSwatch(hexColor(hex, Qt::white));
        swatch->setToolTip(hex);
        connect(swatch, &QAbstractButton::clicked, this, [this, hex, nickname] {
            edit([hex, nickname](ChatWidgetStyle& s) {
                if (nickname)
                    s.nicknameColorHex = hex;
                else
                    s.textColorHex = hex;
            });
        });
        list.append(swatch);
        swatches->addWidget(swatch);
    }
    swatches->addStretch();
    block->addLayout(swatches);
    return paddedRow(block, 16, 0);
}

// The box itself shows no text. Its accessible name is what row() in makeFeatureTab() turns into
// the visible label, so it has to be set before that call. The member pointer tells the shared
// handler which bool of the style to write.
QCheckBox* ChatWidgetEditorSheet::toggle(const QString& text, bool ChatWidgetStyle::*field)
{
    auto* box = new QCheckBox;
    box->setAccessibleName(text);
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) { edit([field, on](ChatWidgetStyle& s) { s.*field = on; }); });
    return box;
}

QWidget* ChatWidgetEditorSheet::makeFeatureTab()
{
    auto* page = new QWidget;
    QVBoxLayout* column = pageColumn(page, 16, 16, 4);
    // A toggle's row: its text at the leading edge, the switch at the trailing one.
    const auto row = [](QCheckBox* box) {
        auto* line = new QHBoxLayout;
        line->addWidget(label(box->accessibleName(), 14, QFont::Normal, Qt::white));
        line->addStretch();
        line->addWidget(box);
        return paddedRow(line, 16, 8);
    };

    column->addWidget(sectionHeader(QStringLiteral("Display settings")));
    m_badge = toggle(QStringLiteral("Platform logo"), &ChatWidgetStyle::showsPlatformBadge);
    column->addWidget(row(m_badge));
    m_nickname = toggle(QStringLiteral("Nickname"), &ChatWidgetStyle::showsNickname);
    column->addWidget(row(m_nickname));

    column->addWidget(sectionHeader(QStringLiteral("Chat options")));
    auto* alignment = new QHBoxLayout;
    alignment->addWidget(label(QStringLiteral("Alignment"), 14, QFont::Normal, Qt::white));
    alignment->addStretch();
    m_alignment = new QComboBox;
    // Both items go in before the connection, since adding the first moves the index from -1 to 0
    // and would count as an edit. Their order is fixed by the index tests here and in refresh(): 0
    // is left, 1 is right.
    m_alignment->addItem(ChatWidgetStyle::label(ChatWidgetAlignment::left));
    m_alignment->addItem(ChatWidgetStyle::label(ChatWidgetAlignment::right));
    connect(m_alignment, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means no selection and leaves the style as it is.
        if (index >= 0)
            edit([index](ChatWidgetStyle& s) {
                s.alignment = index == 0 ? ChatWidgetAlignment::left : ChatWidgetAlignment::right;
            });
    });
    alignment->addWidget(m_alignment);
    column->addWidget(paddedRow(alignment, 16, 8));
    m_lineBreak = toggle(QStringLiteral("Line break after name"), &ChatWidgetStyle::chatLineBreak);
    column->addWidget(row(m_lineBreak));
    m_disappear = toggle(QStringLiteral("Disappearing messages"), &ChatWidgetStyle::disappearEffect);
    column->addWidget(row(m_disappear));

    auto* lifetime = new QVBoxLayout;
    lifetime->setSpacing(6);
    auto* lifetimeTitle = new QHBoxLayout;
    lifetimeTitle->addWidget(label(QStringLiteral("Stays for"), 14, QFont::Normal, Qt::white));
    lifetimeTitle->addStretch();
    m_lifetimeText = label({}, 13, QFont::Normal, Theme::secondaryText(), true);
    lifetimeTitle->addWidget(m_lifetimeText);
    lifetime->addLayout(lifetimeTitle);
    m_lifetime = new QSlider(Qt::Horizontal);
    // Whole seconds, with the range set before connecting for the same reason as the opacity
    // range.
    m_lifetime->setRange(3, 180);
    m_lifetime->setSingleStep(1);
    connect(m_lifetime, &QSlider::valueChanged, this,
            [this](int value) { edit([value](ChatWidgetStyle& s) { s.messageLifetime = value; }); });
    lifetime->addWidget(m_lifetime);
    // Kept as a member so that refresh() can hide title, value and slider together while messages
    // do not disappear.
    m_lifetimeBlock = paddedRow(lifetime, 16, 8);
    column->addWidget(m_lifetimeBlock);

    auto* lines = new QHBoxLayout;
    lines->addWidget(label(QStringLiteral("Visible lines"), 14, QFont::Normal, Qt::white));
    lines->addStretch();
    const auto stepper = [this](const QString& text, int by) {
        auto* button = new QToolButton;
        button->setText(text);
        button->setFixedSize(28, 22);
        connect(button, &QToolButton::clicked, this, [this, by] {
            // At 10 lines the plus button computes 11 and clamps back to 10. A stored value
            // outside the range, such as 25, comes down to 10 at the first press of either button.
            edit([by](ChatWidgetStyle& s) { s.visibleLines = std::clamp<qint64>(s.visibleLines + by, 2, 10); });
        });
        return button;
    };
    m_fewer = stepper(QStringLiteral("−"), -1);
    m_more = stepper(QStringLiteral("+"), 1);
    lines->addWidget(m_fewer);
    lines->addWidget(m_more);
    m_linesText = label({}, 13, QFont::Normal, Theme::secondaryText(), true);
    lines->addWidget(m_linesText);
    column->addWidget(paddedRow(lines, 16, 8));
    column->addStretch();
    return page;
}

// Switching tabs changes the sheet's own state only; the setter is not called.
void ChatWidgetEditorSheet::setTab(Tab tab)
{
    m_tab = tab;
    refresh();
}

// The style is read afresh for each change, so fields altered elsewhere since the last redraw are
// kept. After the write, refresh() shows what the getter returns, even if that differs from what
// was written.
void ChatWidgetEditorSheet::edit(const std::function<void(ChatWidgetStyle&)>& change)
{
    // Signals caused by refresh() end here. Without this, showing a lifetime of 12.7 would move
    // the slider to 12 and write 12 into the style merely by opening the sheet.
    if (m_refreshing)
        return;
    ChatWidgetStyle style = current();
    change(style);
    m_binding.set(style);
    refresh();
}

void ChatWidgetEditorSheet::refresh()
{
    // Raised for the whole function, since setValue(), setChecked() and setCurrentIndex() signal
    // when the value differs. An early return added below would have to lower it again, or later
    // edits would be ignored.
    m_refreshing = true;
    const ChatWidgetStyle style = current();
    for (int i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons[i]->setChecked(allTabs[std::size_t(i)] == m_tab);
    m_pages->setCurrentIndex(int(m_tab));

    m_headerPreview->setStyle(style);
    // Follows setStyle(), because the height is measured with the style the preview holds.
    m_header->relayout();
    for (int i = 0; i < m_themeCards.size(); ++i) {
        // Each card shows the current style with only the theme swapped, so a new font or colour
        // shows up in all of them.
        ChatWidgetStyle card = style;
        card.theme = kThemes[i];
        m_cardPreviews[i]->setStyle(card);
        m_themeCards[i]->setChecked(kThemes[i] == style.theme);
    }
    // The slider takes the nearest value it can hold while the text shows the stored one: an
    // opacity of 0.1 puts the slider at 200 and the text at 10%. Rounding matters because a stored
    // thousandth times 1000 can land just below the whole number, and cutting it would move the
    // slider back a step.
    m_opacity->setValue(int(std::lround(std::clamp(style.windowOpacity, 0.2, 1.0) * 1000)));
    m_opacityText->setText(percentText(style.windowOpacity));

    for (int i = 0; i < m_fontChips.size(); ++i)
        m_fontChips[i]->setChecked(kFonts[i] == style.font);
    const QStringList& hexes = chatColorSwatches();
    // Case does not count here, so "#ffffff" marks the first swatch; a colour outside the list
    // marks none.
    for (int i = 0; i < m_chatSwatches.size(); ++i)
        m_chatSwatches[i]->setChecked(hexes[i].toUpper() == style.textColorHex.toUpper());
    // Index 0 is the automatic swatch, so the loop below starts at 1 and compares button 1 with
    // colour 0.
    m_nicknameSwatches[0]->setChecked(!style.nicknameColorHex.has_value());
    for (int i = 1; i < m_nicknameSwatches.size(); ++i)
        m_nicknameSwatches[i]->setChecked(style.nicknameColorHex && *style.nicknameColorHex == hexes[i - 1]);

    m_badge->setChecked(style.showsPlatformBadge);
    m_nickname->setChecked(style.showsNickname);
    m_alignment->setCurrentIndex(style.alignment == ChatWidgetAlignment::left ? 0 : 1);
    m_lineBreak->setChecked(style.chatLineBreak);
    m_disappear->setChecked(style.disappearEffect);
    m_lifetimeBlock->setVisible(style.disappearEffect);
    // Clamped to the slider's range and cut to whole seconds. The text gets the unclamped value,
    // so 200 puts the slider at 180 and reads "3 min 20s".
    m_lifetime->setValue(int(std::clamp(style.messageLifetime, 3.0, 180.0)));
    m_lifetimeText->setText(lifetimeText(style.messageLifetime));
    m_linesText->setText(QString::number(style.visibleLines));
    m_refreshing = false;
}

} // namespace olvo
