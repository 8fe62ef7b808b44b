/*
 * Builds a fixed-size dialog that edits one source of the active scene and writes each change
 * straight through a shared context. The constructor fills in missing loaders and choosers, builds
 * the header and a stack of pages, then calls refresh(), which later also answers the engine's and
 * the controller's change signals. refresh() looks the source up, shows the removed note or a body
 * made for its kind, and lets refreshBody() set the controls. While that runs, the context's
 * refreshing flag stops control signals from being written back. The first show starts load(), a
 * coroutine that reads the catalogues and refreshes once more.
 */
#include "live/sheets/SourcePropertiesSheet.h"

#include "engine/Theme.h"
#include "streaming/scenes/LiveColor.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/session/LiveController.h"
#include "live/sheets/SheetLook.h"
#include "live/sheets/SourceKindSection.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// The slider holds whole numbers, so a radius is scaled by this both ways: position 1250 is
// written as 12.5, and a radius of 12.5 is drawn at position 1250.
constexpr int cornerSteps = 100; // slider positions a pixel
constexpr double maxCornerSlider = 120;

QString formatName(LiveFormat format)
{
    return format == LiveFormat::vertical ? QStringLiteral("9:16") : QStringLiteral("16:9");
}

// The tint and symbol of a kind's icon tile.
std::pair<QColor, QString> kindTile(LiveSource::Kind kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a kind that
    // was added but not handled here. A colour source drops to the plain return below;
    // sourceIcon() paints its swatch before it would ask for a tile.
    switch (kind) {
    case LiveSource::Kind::camera: return {Theme::accent(), QStringLiteral("camera.fill")};
    case LiveSource::Kind::display: return {Theme::blue(), QStringLiteral("display")};
    case LiveSource::Kind::window: return {QColor::fromRgbF(0.62f, 0.48f, 1.0f), QStringLiteral("macwindow")};
    case LiveSource::Kind::image: return {Theme::green(), QStringLiteral("photo")};
    case LiveSource::Kind::text: return {Theme::amber(), QStringLiteral("textformat")};
    case LiveSource::Kind::chat: return {Theme::blue(), QStringLiteral("bubble.left.and.bubble.right.fill")};
    case LiveSource::Kind::faceEffects: return {Theme::yellow(), QStringLiteral("face.smiling")};
    case LiveSource::Kind::color: break;
    }
    return {Theme::white(), QString()};
}

// The source's icon: a swatch of a colour source's colour, else its kind's
// tinted tile, dimmed while the source is hidden everywhere.
QPixmap sourceIcon(const LiveSource& source, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel is taken off each side so that the outline, one unit wide and centred on the
    // path, fills a single row of pixels and is not cut off at the pixmap's edge.
    const QRectF box = QRectF(0, 0, size, size).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(box, 0.28 * size, 0.28 * size);
    if (source.kind == LiveSource::Kind::color) {
        painter.fillPath(shape, liveColorFromHex(source.colorHex));
        painter.setPen(QPen(withAlpha(Qt::white, 0.25), 1));
        painter.drawPath(shape);
        return pixmap;
    }
    // A vertical visibility that was never set counts as false here. That loses nothing, because
    // such a source follows isVisible, which is already part of the test.
    const bool active = source.isVisible || source.verticalVisible.value_or(false);
    const auto [tint, symbol] = kindTile(source.kind);
    painter.fillPath(shape, withAlpha(tint, active ? 0.18 : 0.08));
    painter.setPen(QPen(withAlpha(tint, active ? 0.45 : 0.20), 1));
    painter.drawPath(shape);
    // For the header's size of 26 this gives 12.48, rounded to 12, so the symbol starts at (26 -
    // 12) / 2 = 7 from the left and the top.
    const int glyph = int(std::lround(size * 0.48));
    if (hasSymbol(symbol)) {
        painter.drawPixmap((size - glyph) / 2, (size - glyph) / 2,
                           symbolPixmap(symbol, glyph, active ? tint : withAlpha(tint, 0.5)));
    }
    return pixmap;
}

QCoro::Task<std::vector<ScreenCatalog::Display>> defaultDisplays()
{
    return ScreenCatalog::displays();
}

QCoro::Task<std::vector<ScreenCatalog::Window>> defaultWindows()
{
    return ScreenCatalog::windows();
}

} // namespace

SourcePropertiesSheet::SourcePropertiesSheet(SceneEngine& scenes, LiveController& live, const QUuid& sourceID,
                                             Options options, QWidget* parent)
    : QDialog(parent)
    , m_context(scenes, live, sourceID, std::move(options))
{
    // A reference into the context, not a copy: the defaults set below are the ones that load()
    // and the kind's section find later. They go in before refresh() builds the first section.
    SourceSheetOptions& given = m_context.options;
    if (!given.loadDisplays)
        given.loadDisplays = &defaultDisplays;
    if (!given.loadWindows)
        given.loadWindows = &defaultWindows;
    if (!given.loadPickedByDesktop)
        given.loadPickedByDesktop = &ScreenCatalog::windowsPickedByDesktop;
    if (!given.chooseImageFile) {
        // The sheet is captured as the dialog's parent. The function is stored in the sheet's own
        // context, so it does not outlive the sheet unless it is copied out. The filter lists what
        // Qt can read here, for example "Images (*.png *.jpg)", and a dismissed dialog gives an
        // empty path, which becomes no value.
        given.chooseImageFile = [this]() -> std::optional<QString> {
            QStringList patterns;
            for (const QByteArray& format : QImageReader::supportedImageFormats())
                patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
            const QString path = QFileDialog::getOpenFileName(
                this, QString(), QString(), tr("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
            return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        };
    }
    if (!given.chooseColour) {
        given.chooseColour = [this](const QColor& current) -> std::optional<QColor> {
            // A dismissed colour dialog returns an invalid colour. It is turned into no value so
            // that the caller can tell it from a choice and leave the source as it is.
            const QColor chosen = QColorDialog::getColor(current, this);
            return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
        };
    }

    setWindowTitle(tr("Source"));
    setFixedSize(440, 520);
    sheetBackdrop(*this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColour(withAlpha(Qt::white, 0.06))));
    column->addWidget(divider);

    m_states = new QStackedWidget(this);
    m_removed = sheetLabel(tr("This source was removed."), 13, QFont::Normal, Theme::secondaryText(), m_states);
    m_removed->setAlignment(Qt::AlignCenter);
    m_states->addWidget(m_removed);
    column->addWidget(m_states, 1);

    // Connected before the first refresh() below. That call needs the header's labels and m_states
    // to exist, so it has to stay last in the constructor.
    connect(&scenes, &SceneEngine::collectionChanged, this, &SourcePropertiesSheet::refresh);
    connect(&scenes, &SceneEngine::layoutChanged, this, &SourcePropertiesSheet::refresh);
    connect(&scenes, &SceneEngine::focusFormatChanged, this, &SourcePropertiesSheet::refresh);
    connect(&live, &LiveController::camerasChanged, this, &SourcePropertiesSheet::refresh);
    refresh();
}

SourcePropertiesSheet::~SourcePropertiesSheet() = default;

QString SourcePropertiesSheet::kindLabel(LiveSource::Kind kind)
{
    switch (kind) {
    case LiveSource::Kind::camera: return tr("Camera");
    case LiveSource::Kind::display: return tr("Display");
    case LiveSource::Kind::window: return tr("Window");
    case LiveSource::Kind::image: return tr("Image");
    case LiveSource::Kind::text: return tr("Text");
    case LiveSource::Kind::color: return tr("Colour");
    case LiveSource::Kind::chat: return tr("Chat");
    case LiveSource::Kind::faceEffects: return tr("Face effects");
    }
    // Reached only with a value outside the enumerators listed above; the label is then empty.
    return {};
}

QString SourcePropertiesSheet::fitLabel(LiveSource::Fit fit)
{
    switch (fit) {
    case LiveSource::Fit::fill: return tr("Fill (crop)");
    case LiveSource::Fit::fit: return tr("Fit (whole picture)");
    case LiveSource::Fit::stretch: return tr("Stretch");
    }
    return {};
}

std::optional<LiveSource> SourcePropertiesSheet::currentSource() const
{
    return m_context.current();
}

const std::vector<ScreenCatalog::Display>& SourcePropertiesSheet::displays() const
{
    return m_context.displays;
}

const std::vector<ScreenCatalog::Window>& SourcePropertiesSheet::windows() const
{
    return m_context.windows;
}

QList<QCheckBox*> SourcePropertiesSheet::visibilityToggles() const
{
    QList<QCheckBox*> shown;
    // The entries are null until the first body is built. isHidden() reports what refreshBody()
    // set on the toggle itself, so the list is right even before the sheet is on screen, when
    // isVisible() would still be false for both.
    for (QCheckBox* toggle : m_visible)
        if (toggle && !toggle->isHidden())
            shown.append(toggle);
    return shown;
}

QWidget* SourcePropertiesSheet::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    m_icon = new QLabel(header);
    m_icon->setFixedSize(26, 26);
    row->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_name = sheetLabel(QString(), 14, QFont::Bold, Theme::white(), header);
    // The name is typed by the user. As plain text, a name such as "<b>Cam</b>" shows its
    // characters instead of being read as markup.
    m_name->setTextFormat(Qt::PlainText);
    texts->addWidget(m_name);
    m_kind = sheetMonoLabel(QString(), 9, QFont::Bold, Theme::secondaryText(), header);
    texts->addWidget(m_kind);
    row->addLayout(texts);
    row->addStretch(1);
    m_done = new QPushButton(tr("Done"), header);
    // Enter in the dialog presses this button and closes the sheet. Nothing is lost by it, since
    // the edits were written as they were made.
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(m_done);
    return header;
}

// Builds the cards with empty or default values and points the control members at the new widgets.
// refreshBody() has to follow, as it does in refresh(), to put the source's values in.
QWidget* SourcePropertiesSheet::makeBody(LiveSource::Kind kind)
{
    auto* scroll = new QScrollArea(m_states);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* cards = new QVBoxLayout(content);
    cards->setContentsMargins(16, 16, 16, 16);
    cards->setSpacing(12);

    SheetCard name(tr("Name"), content);
    m_nameField = new QLineEdit(name.widget());
    m_nameField->setPlaceholderText(tr("Name"));
    name.content()->addWidget(m_nameField);
    // textEdited fires for typing only, not for setText(), so drawing the name does not write it
    // back.
    connect(m_nameField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_context.write(&LiveSource::name, text, false); });
    cards->addWidget(name.widget());

    SheetCard section(kindLabel(kind), content);
    m_section = SourceKindSection::make(kind, m_context, section.widget());
    section.content()->addWidget(m_section);
    cards->addWidget(section.widget());

    // These members still point at the previous body's widgets, which refresh() has marked for
    // deletion. Kinds without a fit card must leave them empty, or refreshBody() would go on to
    // touch deleted buttons.
    m_fitButtons.clear();
    m_fitCard = nullptr;
    if (kind == LiveSource::Kind::camera || kind == LiveSource::Kind::display || kind == LiveSource::Kind::window
        || kind == LiveSource::Kind::image) {
        SheetCard fit(tr("Fit in its box"), content);
        m_fitCard = fit.widget();
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        auto* group = new QButtonGroup(m_fitCard);
        // The order matters: refreshBody() compares a button's place in m_fitButtons with the
        // integer value of source.fit, so this list has to follow the order of the enum.
        for (LiveSource::Fit value : {LiveSource::Fit::fill, LiveSource::Fit::fit, LiveSource::Fit::stretch}) {
            auto* segment = new QPushButton(fitLabel(value), m_fitCard);
            segment->setCheckable(true);
            // In a dialog, an auto-default button with the focus takes over Enter. Switching that
            // off keeps Enter on Done.
            segment->setAutoDefault(false);
            segment->setFont(studioFont(11));
            segment->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                                  "padding: 4px 6px; }"
                                                  "QPushButton:checked { background: %2; }")
                                       .arg(Theme::raised().name(), Theme::accent().name()));
            group->addButton(segment);
            segments->addWidget(segment, 1);
            m_fitButtons.append(segment);
            connect(segment, &QPushButton::clicked, this,
                    [this, value] { m_context.write(&LiveSource::fit, value, true); });
        }
        fit.content()->addLayout(segments);
        cards->addWidget(m_fitCard);
    }

    SheetCard corners(tr("Corners"), content);
    auto* cornerRow = new QHBoxLayout;
    m_corners = new QSlider(Qt::Horizontal, corners.widget());
    m_corners->setRange(0, int(maxCornerSlider * cornerSteps));
    cornerRow->addWidget(m_corners, 1);
    m_cornerValue = sheetMonoLabel(QString(), 10, QFont::Normal, Theme::secondaryText(), corners.widget());
    m_cornerValue->setFixedWidth(28);
    cornerRow->addWidget(m_cornerValue);
    corners.content()->addLayout(cornerRow);
    // Unlike clicked and textEdited, valueChanged also fires when refreshBody() moves the slider.
    // Without the refreshing flag, merely drawing a source with a radius of 150 would store the
    // slider's limit of 120 in its place.
    connect(m_corners, &QSlider::valueChanged, this, [this](int position) {
        if (!m_context.refreshing)
            m_context.write(&LiveSource::cornerRadius, double(position) / cornerSteps, true);
    });
    cards->addWidget(corners.widget());

    SheetCard position(tr("Position"), content);
    m_positionNote = sheetNote(QString(), 10, position.widget());
    position.content()->addWidget(m_positionNote);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // Emptied for the same reason as the fit buttons: the list would otherwise keep the buttons of
    // the body being replaced.
    m_positionButtons.clear();
    const std::pair<QString, SceneEngine::SourceTransform> transforms[] = {
        {tr("Fit canvas"), SceneEngine::SourceTransform::fitCanvas},
        {tr("Fill canvas"), SceneEngine::SourceTransform::fillCanvas},
        {tr("Centre"), SceneEngine::SourceTransform::centre},
    };
    for (const auto& [title, transform] : transforms) {
        QPushButton* button = sheetActionButton(title, position.widget());
        buttons->addWidget(button);
        m_positionButtons.append(button);
        // A variable of its own, because a lambda cannot portably capture a structured binding
        // before C++20.
        const SceneEngine::SourceTransform chosen = transform;
        connect(button, &QPushButton::clicked, this,
                [this, chosen] { m_context.scenes.applyTransform(chosen, m_context.sourceID); });
    }
    buttons->addStretch(1);
    position.content()->addLayout(buttons);
    auto* toggles = new QHBoxLayout;
    toggles->setSpacing(14);
    // Index 0 is the horizontal format and index 1 the vertical one; refreshBody() relies on the
    // same order. The format is captured by value, since the loop variable is gone by the time of
    // a click.
    for (int i = 0; i < 2; ++i) {
        m_visible[i] = sheetCheckbox(QString(), 11, position.widget());
        toggles->addWidget(m_visible[i]);
        const LiveFormat format = i == 0 ? LiveFormat::horizontal : LiveFormat::vertical;
        connect(m_visible[i], &QCheckBox::clicked, this,
                [this, format](bool on) { m_context.scenes.setVisible(on, m_context.sourceID, format); });
    }
    m_locked = sheetCheckbox(tr("Locked"), 11, position.widget());
    toggles->addWidget(m_locked);
    toggles->addStretch(1);
    connect(m_locked, &QCheckBox::clicked, this,
            [this](bool on) { m_context.write(&LiveSource::isLocked, on, false); });
    position.content()->addLayout(toggles);
    cards->addWidget(position.widget());
    cards->addStretch(1);

    // Done last, because QScrollArea needs the content's layout to be in place before it is given
    // the widget. The scroll area owns the content from here on.
    scroll->setWidget(content);
    return scroll;
}

void SourcePropertiesSheet::refresh()
{
    const std::optional<LiveSource> source = m_context.current();
    m_name->setText(source ? source->name : tr("Source"));
    m_kind->setText(source ? kindLabel(source->kind).toUpper() : QString());
    m_icon->setVisible(source.has_value());
    if (source)
        m_icon->setPixmap(sourceIcon(*source, 26));

    // The body and m_bodyKind are kept while the source is gone. If a source with this id and kind
    // is back at a later refresh, the same controls are shown again and brought up to date.
    if (!source) {
        m_states->setCurrentWidget(m_removed);
        return;
    }
    // The body is rebuilt only when the kind differs, which includes the first time, when
    // m_bodyKind is empty. Rebuilding at every refresh would take the focus from the field being
    // typed in and end a slider drag.
    if (m_bodyKind != source->kind) {
        if (m_body) {
            // removeWidget() only takes the page off the stack and does not delete it. The
            // deletion is deferred because this refresh may have been set off by a signal of a
            // control inside that very body.
            m_states->removeWidget(m_body);
            m_body->deleteLater();
        }
        m_body = makeBody(source->kind);
        m_bodyKind = source->kind;
        m_states->addWidget(m_body);
    }
    m_states->setCurrentWidget(m_body);
    refreshBody(*source);
}

void SourcePropertiesSheet::refreshBody(const LiveSource& source)
{
    // From here to the end of the function the context drops every write. The flag is cleared by
    // hand on the last line, so an early return added in between would leave the sheet unable to
    // save anything.
    m_context.refreshing = true;
    // setText() puts the cursor at the end and clears the undo history, so it is skipped when the
    // text already matches. Otherwise a refresh during typing in the middle of a name would make
    // the cursor jump after a letter.
    if (m_nameField->text() != source.name)
        m_nameField->setText(source.name);
    m_section->refresh(source);
    // The buttons form an exclusive group, where unchecking the checked one has no effect.
    // Checking the matching button is what releases the old one, so the loop works in any order.
    for (int i = 0; i < m_fitButtons.size(); ++i)
        m_fitButtons[i]->setChecked(int(source.fit) == i);
    // Rounded, not cut off: 0.29 * 100 comes out just under 29 in floating point, and cutting it
    // to 28 would move the slider back one step after the user set it.
    m_corners->setValue(int(std::lround(std::clamp(source.cornerRadius, 0.0, maxCornerSlider) * cornerSteps)));
    // The label shows whole pixels, cut off and not limited to the slider's range: 12.9 reads
    // "12", and 150 reads "150" while the slider stands at 120. Values that are not finite are
    // caught first, because converting them to an integer is undefined.
    m_cornerValue->setText(std::isfinite(source.cornerRadius) ? QString::number(qint64(std::trunc(source.cornerRadius)))
                                                              : QStringLiteral("0"));

    const StageLayout& layout = m_context.scenes.layout();
    m_positionNote->setVisible(layout.isDual);
    m_positionNote->setText(tr("Fit, fill and centre apply to the %1 view — click a source in the other view to switch.")
                                .arg(formatName(m_context.scenes.focusFormat())));
    for (int i = 0; i < 2; ++i) {
        const LiveFormat format = i == 0 ? LiveFormat::horizontal : LiveFormat::vertical;
        // With two formats both toggles show, as "Visible in 16:9" and "Visible in 9:16". With a
        // single vertical format only the second one shows, labelled just "Visible".
        const bool shown = layout.isDual || layout.primaryFormat == format;
        m_visible[i]->setVisible(shown);
        m_visible[i]->setText(layout.isDual ? tr("Visible in %1").arg(formatName(format)) : tr("Visible"));
        // A source without a vertical visibility of its own follows the horizontal one, so the
        // vertical toggle then shows isVisible.
        m_visible[i]->setChecked(format == LiveFormat::vertical ? source.verticalVisible.value_or(source.isVisible)
                                                                : source.isVisible);
    }
    m_locked->setChecked(source.isLocked);
    m_context.refreshing = false;
}

void SourcePropertiesSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // m_loading is never set back, so hiding the sheet and showing it again does not read the
    // catalogues a second time. The task that load() returns is dropped; a QCoro task starts at
    // once and runs on without its handle.
    if (!m_loading) {
        m_loading = true;
        load();
    }
}

QCoro::Task<> SourcePropertiesSheet::load()
{
    // The sheet can be destroyed while a reading is awaited. This guarded pointer lives in the
    // coroutine's frame and turns null then, so it has to be checked after every co_await before
    // any member is touched.
    const QPointer<SourcePropertiesSheet> self(this);
    // Not awaited: a changed camera list reaches the controls through the camerasChanged
    // connection made in the constructor.
    m_context.live.refreshCameras();
    auto loadWindows = m_context.options.loadWindows;
    QCoro::Task<std::vector<ScreenCatalog::Display>> readingDisplays = m_context.options.loadDisplays();
    std::vector<ScreenCatalog::Display> displays = co_await std::move(readingDisplays);
    if (!self)
        co_return;
    m_context.displays = std::move(displays);
    QCoro::Task<std::vector<ScreenCatalog::Window>> readingWindows = loadWindows();
    std::vector<ScreenCatalog::Window> windows = co_await std::move(readingWindows);
    if (!self)
        co_return;
    m_context.windows = std::move(windows);
    QCoro::Task<bool> asking = m_context.options.loadPickedByDesktop();
    const bool pickedByDesktop = co_await std::move(asking);
    if (!self)
        co_return;
    m_context.pickedByDesktop = pickedByDesktop;
    // Drawn before the signal goes out, so that whoever waits for loaded() finds the controls
    // already filled from the catalogues. If the sheet was destroyed on the way, the signal is not
    // sent.
    refresh();
    emit loaded();
}

} // namespace olvo
