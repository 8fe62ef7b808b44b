/*
 * Provides the part of a source's properties sheet that depends on the kind of source.
 * SourceKindSection::make picks the widget for a kind; refresh then fills its controls from a
 * source and keeps a copy in m_shown. An edit goes the other way: a handler changes a copy of
 * m_shown, or names a single field, and passes it to the shared context, while the chat section
 * edits the chat style through a binding instead. Filling the controls must not count as an edit,
 * so handlers listen to signals that only the user causes, or check the context's refreshing flag.
 */
#include "live/sheets/SourceKindSection.h"

#include "document/ShownName.h"
#include "engine/Theme.h"
#include "streaming/scenes/LiveColor.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/session/LiveController.h"
#include "live/sheets/SheetLook.h"
#include "live/sheets/SourceSheetContext.h"
#include "ui/StudioStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// A colour picker's face: a rounded swatch of the colour; a press asks the
// context's chooser for another.
class ColourWell : public QPushButton {
public:
    // Keeps a reference to the context, which must outlive the well. The callback receives the
    // picked colour; the well itself stores nothing.
    ColourWell(SourceSheetContext& context, std::function<void(const QColor&)> chosen, QWidget* parent)
        : QPushButton(parent)
        , m_context(context)
    {
        setFixedSize(36, 20);
        setCursor(Qt::PointingHandCursor);
        setAutoDefault(false);
        connect(this, &QPushButton::clicked, this, [this, chosen = std::move(chosen)] {
            // Without a chooser a press does nothing.
            if (!m_context.options.chooseColour)
                return;
            const std::optional<QColor> colour = m_context.options.chooseColour(m_colour);
            // An empty or invalid answer leaves everything as it was. A valid one is converted to
            // RGB before it is handed on, and the swatch keeps its old colour until setColour is
            // called with the new one.
            if (colour && colour->isValid())
                chosen(colour->toRgb());
        });
    }

    void setColour(const QColor& colour)
    {
        // Saves a repaint when a refresh brings the colour already shown.
        if (colour == m_colour)
            return;
        m_colour = colour;
        update();
    }
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath face;
        // The one-pixel outline is centred on the path, so the path is inset by half a pixel: on
        // the 36 × 20 face it runs from 0.5 to 35.5 across, and the line fills the outer pixels
        // instead of being cut off.
        face.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.fillPath(face, m_colour);
        painter.setPen(QPen(withAlpha(Qt::white, 0.3), 1));
        painter.drawPath(face);
    }

private:
    SourceSheetContext& m_context;
    QColor m_colour = Qt::white;
};

QFont controlFont()
{
    return studioFont(12);
}

QLabel* smallLabel(const QString& text, QWidget* parent)
{
    return sheetLabel(text, 11, QFont::Normal, Theme::white(), parent);
}

QComboBox* picker(const QString& name, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setFont(controlFont());
    // The width follows the fixed count of 12 characters, not the longest entry, so a long window
    // title or camera name doesn't widen the sheet.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    return combo;
}

// Puts `items` (label, value) into the picker unless it holds them already,
// and marks the entry of `value` (none when no entry has it).
void fillPicker(QComboBox& combo, const QList<std::pair<QString, QVariant>>& items, const QVariant& value)
{
    // The entries are compared in order, labels and values both, and the loop stops at the first
    // difference. A renamed camera with the same id therefore also rebuilds the list.
    bool same = combo.count() == items.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = combo.itemText(i) == items[i].first && combo.itemData(i) == items[i].second;
    if (!same) {
        combo.clear();
        for (const auto& [label, data] : items)
            combo.addItem(label, data);
    }
    // findData gives -1 for a value that is not listed, which clears the selection. The pickers
    // here listen to activated, which a change made by code doesn't emit, so filling them stores
    // nothing.
    combo.setCurrentIndex(combo.findData(value));
}

// "%lld" of the value cut toward zero.
// The line a display or window source shows when the desktop's own picker
// chooses what is shared (hidden otherwise).
QLabel* desktopPickerNote(QWidget* parent)
{
    QLabel* note = sheetNote(QObject::tr("Your desktop asks what to share: a choice here asks it again."), 10, parent);
    note->setObjectName(QStringLiteral("desktopPickerNote"));
    // Hidden explicitly, so showing the parent doesn't reveal it; the section's refresh decides
    // whether it is visible.
    note->hide();
    return note;
}

// A choice on the sheet when the desktop picks what is shared: its
// permission would share again what it shared before, so it goes.
void forgetDesktopChoice(const SourceSheetContext& context, LiveSource& edited)
{
    // Only the caller's copy changes, so this has to run before that copy is stored.
    if (context.pickedByDesktop)
        edited.restoreToken.reset();
}

QString wholeNumber(double value)
{
    // Cuts rather than rounds: 47.9 gives "47". Infinity and NaN are caught first, because
    // converting them to an integer is undefined.
    return std::isfinite(value) ? QString::number(qint64(std::trunc(value))) : QStringLiteral("0");
}

// Picks the camera of a source and whether its image is mirrored. The list is read from the live
// controller at each refresh, and again when a choice is made.
class CameraSection : public SourceKindSection {
public:
    CameraSection(SourceSheetContext& context, QWidget* parent)
        : SourceKindSection(context, parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        m_picker = picker(QStringLiteral("cameraPicker"), this);
        column->addWidget(m_picker);
        m_mirror = sheetCheckbox(tr("Mirror image"), 11, this);
        m_mirror->setObjectName(QStringLiteral("mirrorToggle"));
        column->addWidget(m_mirror);
        connect(m_picker, &QComboBox::activated, this, [this](int index) { choose(m_picker->itemData(index).toString()); });
        // clicked, unlike toggled, is not emitted by the setChecked call in refresh, so no guard
        // is needed here.
        connect(m_mirror, &QCheckBox::clicked, this,
                [this](bool on) { m_context.write(&LiveSource::mirrored, on, true); });
    }

    void refresh(const LiveSource& shown) override
    {
        m_shown = shown;
        QList<std::pair<QString, QVariant>> items;
        for (const LiveController::CameraOption& camera : m_context.live.cameras())
            items.append({camera.name, camera.id});
        fillPicker(*m_picker, items, shown.deviceID.value_or(QString()));
        // Nothing to pick from: the picker says so instead of staying blank.
        m_picker->setPlaceholderText(items.isEmpty() ? tr("No camera connected") : QString());
        // Enabled again by the first refresh that finds a camera.
        m_picker->setEnabled(!items.isEmpty());
        m_mirror->setChecked(shown.mirrored);
    }

private:
    void choose(const QString& id)
    {
        // Starts from the last shown source, so fields this section doesn't handle keep their
        // values.
        LiveSource edited = m_shown;
        edited.deviceID = id;
        for (const LiveController::CameraOption& camera : m_context.live.cameras())
            if (camera.id == id) {
                // The source takes the camera's name along with its id, replacing the name it had.
                // If the camera has gone from the list since it was filled, the id is still stored
                // and the old name stays.
                edited.name = camera.name;
                break;
            }
        m_context.store(edited, true);
    }

    QComboBox* m_picker;
    QCheckBox* m_mirror;
};

// Picks the display of a source from the context's list. Unlike the camera and window sections, a
// choice here leaves the source's name alone.
class DisplaySection : public SourceKindSection {
public:
    DisplaySection(SourceSheetContext& context, QWidget* parent)
        : SourceKindSection(context, parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        m_picker = picker(QStringLiteral("displayPicker"), this);
        column->addWidget(m_picker);
        m_desktopNote = desktopPickerNote(this);
        column->addWidget(m_desktopNote);
        column->addWidget(sheetNote(tr("The whole display is filmed, Olvo Studio's own windows too: keep them on "
                                        "another display so it doesn't film itself."), 10, this));
        connect(m_picker, &QComboBox::activated, this, [this](int index) {
            LiveSource edited = m_shown;
            edited.displayID = m_picker->itemData(index).toUInt();
            forgetDesktopChoice(m_context, edited);
            m_context.store(edited, true);
        });
    }

    void refresh(const LiveSource& shown) override
    {
        m_shown = shown;
        m_desktopNote->setVisible(m_context.pickedByDesktop);
        QList<std::pair<QString, QVariant>> items;
        for (const ScreenCatalog::Display& display : m_context.displays)
            items.append({display.name, QVariant::fromValue(uint(display.id))});
        // Entries and lookup both wrap the id as uint, so that findData compares values of the
        // same type. A source without a display looks up 0, and no entry is marked unless a listed
        // display has that id.
        fillPicker(*m_picker, items, QVariant::fromValue(uint(shown.displayID.value_or(0))));
    }

private:
    QComboBox* m_picker;
    QLabel* m_desktopNote;
};

// Picks the window of a source from the context's list, and keeps an entry for a window that is no
// longer in it.
class WindowSection : public SourceKindSection {
public:
    WindowSection(SourceSheetContext& context, QWidget* parent)
        : SourceKindSection(context, parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_picker = picker(QStringLiteral("windowPicker"), this);
        column->addWidget(m_picker);
        m_desktopNote = desktopPickerNote(this);
        column->addWidget(m_desktopNote);
        connect(m_picker, &QComboBox::activated, this, [this](int index) { choose(m_picker->itemData(index).toUInt()); });
    }

    void refresh(const LiveSource& shown) override
    {
        m_shown = shown;
        m_desktopNote->setVisible(m_context.pickedByDesktop);
        const auto& windows = m_context.windows;
        QList<std::pair<QString, QVariant>> items;
        // A chosen window missing from the list gets an entry of its own at the front, labelled
        // with the stored title. With source window 42 and listed windows 7 and 9, the picker
        // holds 42, 7, 9 and marks 42; without this it would look as if nothing had been chosen.
        if (shown.windowID
            && std::none_of(windows.begin(), windows.end(),
                            [&](const ScreenCatalog::Window& window) { return window.id == *shown.windowID; }))
            items.append({shown.windowTitle.value_or(tr("Closed window")), QVariant::fromValue(uint(*shown.windowID))});
        for (const ScreenCatalog::Window& window : windows)
            items.append({ScreenCatalog::windowLabel(window), QVariant::fromValue(uint(window.id))});
        fillPicker(*m_picker, items, QVariant::fromValue(uint(shown.windowID.value_or(0))));
    }

private:
    // Looks the id up in the context's windows, since the picker's entry holds only the id while
    // the source also needs title, app and name.
    void choose(quint32 id)
    {
        for (const ScreenCatalog::Window& window : m_context.windows) {
            if (window.id != id)
                continue;
            LiveSource edited = m_shown;
            edited.windowID = window.id;
            // The stored title is what refresh falls back on as the label once the window is no
            // longer listed.
            edited.windowTitle = window.title;
            edited.appName = window.app;
            edited.name = ScreenCatalog::windowLabel(window);
            forgetDesktopChoice(m_context, edited);
            m_context.store(edited, true);
            return;
        }
        // The closed window's own entry: nothing changes.
    }

    QComboBox* m_picker;
    QLabel* m_desktopNote;
};

// Shows the name of the source's image file and lets the user choose another through the context's
// file chooser.
class ImageSection : public SourceKindSection {
public:
    ImageSection(SourceSheetContext& context, QWidget* parent)
        : SourceKindSection(context, parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        m_name = smallLabel(QString(), this);
        m_name->setObjectName(QStringLiteral("imageName"));
        // A file name may contain characters that look like markup; a label left to detect the
        // format itself could render them as rich text.
        m_name->setTextFormat(Qt::PlainText);
        // The label's own width is ignored by the layout, so a long file name is clipped instead
        // of widening the sheet or pushing the button aside.
        m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(m_name, 1);
        QPushButton* choose = sheetActionButton(tr("Choose…"), this);
        choose->setObjectName(QStringLiteral("chooseImage"));
        row->addWidget(choose);
        connect(choose, &QPushButton::clicked, this, [this] { chooseFile(); });
    }

    void refresh(const LiveSource& shown) override
    {
        m_shown = shown;
        m_name->setText(shown.imageName ? shownName(*shown.imageName) : tr("No image"));
    }

private:
    void chooseFile()
    {
        if (!m_context.options.chooseImageFile)
            return;
        const std::optional<QString> path = m_context.options.chooseImageFile();
        // A cancelled choice or an empty path leaves the source unchanged.
        if (!path || path->isEmpty())
            return;
        LiveSource edited = m_shown;
        const QByteArray bookmark = LiveSource::bookmarkFor(*path);
        // An empty bookmark is stored as no bookmark at all; the file name is recorded in either
        // case.
        edited.imageBookmark = bookmark.isEmpty() ? std::nullopt : std::optional<QByteArray>(bookmark);
        edited.imageName = QFileInfo(*path).fileName();
        m_context.store(edited, true);
    }

    QLabel* m_name;
};

// The text of a text source: one to four lines high, as it holds.
class TextField : public QPlainTextEdit {
public:
    explicit TextField(QWidget* parent)
        : QPlainTextEdit(parent)
    {
        setObjectName(QStringLiteral("textField"));
        setPlaceholderText(tr("Text"));
        setFont(controlFont());
        // Tab moves on to the next control instead of putting a tab character into the text.
        setTabChangesFocus(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fitHeight(); });
        // textChanged has not fired yet for a new field, so the first height is set by hand.
        fitHeight();
    }

private:
    void fitHeight()
    {
        // An empty text still gets one line; a text of seven lines gets four and scrolls.
        const int lines = std::clamp(document()->lineCount(), 1, 4);
        const int lineHeight = fontMetrics().lineSpacing();
        // Adds the document's margin and the frame, each above and below, and two spare pixels.
        // Two lines of 15 with a margin of 4 and a frame of 1 give 30 + 8 + 2 + 2 = 42.
        setFixedHeight(lines * lineHeight + int(document()->documentMargin() * 2) + frameWidth() * 2 + 2);
    }
};

// Edits a text source: its text, size, colour and the optional box behind it. The box has no flag
// of its own; it is on exactly when textBackgroundHex holds a value.
class TextSection : public SourceKindSection {
public:
    TextSection(SourceSheetContext& context, QWidget* parent)
        : SourceKindSection(context, parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        m_text = new TextField(this);
        column->addWidget(m_text);
        connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
            // textChanged also fires when refresh puts text in, so the flag is needed to keep that
            // from being written back as an edit.
            if (!m_context.refreshing)
                m_context.writeText(m_text->toPlainText());
        });

        auto* sizeRow = new QHBoxLayout;
        sizeRow->addWidget(smallLabel(tr("Size"), this));
        m_size = new QSlider(Qt::Horizontal, this);
        m_size->setObjectName(QStringLiteral("sizeSlider"));
        // QSlider knows only whole numbers, so positions are hundredths of a point: the range runs
        // from 1600 to 22000.
        m_size->setRange(int(minSize * steps), int(maxSize * steps));
        sizeRow->addWidget(m_size, 1);
        m_sizeValue = sheetMonoLabel(QString(), 10, QFont::Normal, Theme::secondaryText(), this);
        m_sizeValue->setObjectName(QStringLiteral("sizeValue"));
        m_sizeValue->setFixedWidth(28);
        sizeRow->addWidget(m_sizeValue);
        column->addLayout(sizeRow);
        connect(m_size, &QSlider::valueChanged, this, [this](int position) {
            if (!m_context.refreshing)
                m_context.writeFontSize(double(position) / steps);
        });

        auto* colourRow = new QHBoxLayout;
        colourRow->setSpacing(14);
        auto* colourPair = new QHBoxLayout;
        colourPair->setSpacing(6);
        colourPair->addWidget(smallLabel(tr("Colour"), this));
        m_colour = new ColourWell(
            context, [this](const QColor& colour) { m_context.writeColour(&LiveSource::textColorHex, colour); }, this);
        m_colour->setObjectName(QStringLiteral("textColour"));
        colourPair->addWidget(m_colour);
        colourRow->addLayout(colourPair);
        m_box = sheetCheckbox(tr("Box"), 11, this);
        m_box->setObjectName(QStringLiteral("boxToggle"));
        colourRow->addWidget(m_box);
        connect(m_box, &QCheckBox::clicked, this, [this](bool on) {
            // Switching the box on starts from black. Switching it off drops the colour, so an
            // earlier box colour doesn't come back when the box is switched on again.
            LiveSource edited = m_shown;
            edited.textBackgroundHex = on ? std::optional<QString>(QStringLiteral("#000000")) : std::nullopt;
            m_context.store(edited, true);
        });
        m_boxColourLabel = smallLabel(tr("Box colour"), this);
        colourRow->addWidget(m_boxColourLabel);
        m_boxColour = new ColourWell(
            context,
            [this](const QColor& colour) {
                // Writing a colour would also switch the box on; the well is visible only while
                // the box is on already.
                LiveSource edited = m_shown;
                edited.textBackgroundHex = liveHexString(colour);
                m_context.store(edited, true);
            },
            this);
        m_boxColour->setObjectName(QStringLiteral("boxColour"));
        colourRow->addWidget(m_boxColour);
        colourRow->addStretch(1);
        column->addLayout(colourRow);
    }

    void refresh(const LiveSource& shown) override
    {
        m_shown = shown;
        // Replacing the text resets the cursor, so it happens only when the text really differs.
        // Otherwise a refresh during typing would move the cursor away from where the user is
        // writing.
        if (m_text->toPlainText() != shown.text) {
            m_text->setPlainText(shown.text);
            m_text->moveCursor(QTextCursor::End);
        }
        // Only the slider is limited; the figure beside it shows the source's own size. A size of
        // 300 puts the slider at 22000 while the label reads 300. The refreshing flag must be set
        // around this call, or valueChanged would write the limited 220 back to the source.
        m_size->setValue(int(std::lround(std::clamp(shown.fontSize, minSize, maxSize) * steps)));
        m_sizeValue->setText(wholeNumber(shown.fontSize));
        m_colour->setColour(m_context.colour(&LiveSource::textColorHex));
        m_box->setChecked(shown.textBackgroundHex.has_value());
        m_boxColourLabel->setVisible(shown.textBackgroundHex.has_value());
        m_boxColour->setVisible(shown.textBackgroundHex.has_value());
        // Black is a stand-by for the hidden well while there is no box.
        m_boxColour->setColour(liveColorFromHex(shown.textBackgroundHex.value_or(QStringLiteral("#000000"))));
    }

private:
    static constexpr double minSize = 16;
    static constexpr double maxSize = 220;
    static constexpr int steps = 100; // slider positions a point

    TextField* m_text;
    QSlider* m_size;
    QLabel* m_sizeValue;
    ColourWell* m_colour;
    QCheckBox* m_box;
    QLabel* m_boxColourLabel;
    ColourWell* m_boxColour;
};

// Edits the one colour of a colour source, written straight to its colorHex field through the
// context.
class ColourSection : public SourceKindSection {
public:
    ColourSection(SourceSheetContext& context, QWidget* parent)
        : SourceKindSection(context, parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(smallLabel(tr("Colour"), this));
        m_well = new ColourWell(
            context, [this](const QColor& colour) { m_context.writeColour(&LiveSource::colorHex, colour); }, this);
        m_well->setObjectName(QStringLiteral("colourWell"));
        row->addWidget(m_well);
        row->addStretch(1);
    }

    void refresh(const LiveSource& shown) override
    {
        m_shown = shown;
        m_well->setColour(m_context.colour(&LiveSource::colorHex));
    }

private:
    ColourWell* m_well;
};

// Sets how long chat messages stay and opens the chat's look. Both belong to the chat style behind
// the options' binding, not to the source, so nothing here is stored through the context.
class ChatSection : public SourceKindSection {
public:
    ChatSection(SourceSheetContext& context, QWidget* parent)
        : SourceKindSection(context, parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(sheetNote(
            tr("Shows your stream's chat where you place it — Twitch and YouTube destinations with a chat channel set."),
            10, this));
        column->addWidget(sheetMonoLabel(tr("MESSAGES STAY"), 9, QFont::Bold, Theme::secondaryText(), this));
        auto* chips = new QHBoxLayout;
        chips->setSpacing(6);
        for (const MessagesStay& option : messagesStayOptions()) {
            QPushButton* chip = sheetChip(tr(option.label), this);
            chip->setObjectName(QStringLiteral("messagesStayChip"));
            chips->addWidget(chip);
            // Chips are appended in the order of messagesStayOptions, and refresh pairs them with
            // the options by index; the two must stay in step.
            m_chips.append(chip);
            const double seconds = option.seconds;
            connect(chip, &QPushButton::clicked, this, [this, seconds] { choose(seconds); });
        }
        chips->addStretch(1);
        column->addLayout(chips);
        QPushButton* look = sheetActionButton(tr("Chat look…"), this);
        look->setObjectName(QStringLiteral("chatLook"));
        connect(look, &QPushButton::clicked, this, [this] {
            if (m_context.options.onChatLook)
                m_context.options.onChatLook();
        });
        column->addWidget(look, 0, Qt::AlignLeft);
    }

    void refresh(const LiveSource& shown) override
    {
        m_shown = shown;
        // Without a getter, the chips show the default style.
        const ChatWidgetStyle style = m_context.options.chatStyle.get ? m_context.options.chatStyle.get() : ChatWidgetStyle {};
        for (int i = 0; i < m_chips.size(); ++i) {
            const double seconds = messagesStayOptions()[std::size_t(i)].seconds;
            // An option of 0 seconds matches when messages don't disappear; the others need the
            // effect on and exactly their lifetime. With the effect on and a lifetime of 45, no
            // chip is marked. The exact comparison works because choose writes the same constants.
            const bool chosen = seconds > 0 ? style.disappearEffect && style.messageLifetime == seconds
                                            : !style.disappearEffect;
            setChipChosen(*m_chips[i], chosen);
        }
    }

private:
    // Two publishes for a duration (the effect on, then the lifetime), one
    // for "Always"; the controller stores only a style that changed.
    void choose(double seconds)
    {
        const ChatWidgetEditorSheet::Binding& binding = m_context.options.chatStyle;
        // Reading and writing are both needed, so a press without either does nothing.
        if (!binding.get || !binding.set)
            return;
        ChatWidgetStyle style = binding.get();
        style.disappearEffect = seconds > 0;
        binding.set(style);
        if (seconds > 0) {
            // Reads the style again, so that the lifetime is added to what the first publish left
            // in place and not to an older copy. "Always" skips this step and leaves the lifetime
            // as it was.
            style = binding.get();
            style.messageLifetime = seconds;
            binding.set(style);
        }
        // Marks the new chip at once, reading the style back through the binding, so the chips
        // show what was really kept.
        refresh(m_shown);
    }

    QList<QPushButton*> m_chips;
};

// Has only an explanatory note and no controls, so refresh merely keeps the source.
class FaceEffectsSection : public SourceKindSection {
public:
    FaceEffectsSection(SourceSheetContext& context, QWidget* parent)
        : SourceKindSection(context, parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(
            sheetNote(tr("Smooths skin and whitens teeth on the cameras listed under this in Sources."), 10, this));
    }

    void refresh(const LiveSource& shown) override { m_shown = shown; }
};

} // namespace

// The context is held by reference and used by later signal handlers, so it must outlive the
// section.
SourceKindSection::SourceKindSection(SourceSheetContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
}

const std::vector<SourceKindSection::MessagesStay>& SourceKindSection::messagesStayOptions()
{
    // Zero seconds stands for messages that never disappear. The list is built once and shared;
    // its labels are plain strings, translated where the chips are made.
    static const std::vector<MessagesStay> options {
        {10, "10s"}, {30, "30s"}, {60, "1 min"}, {120, "2 min"}, {0, "Always"},
    };
    return options;
}

SourceKindSection* SourceKindSection::make(LiveSource::Kind kind, SourceSheetContext& context, QWidget* parent)
{
    // There is no default case, so compilers that check enum switches can warn when a new kind has
    // no section.
    switch (kind) {
    case LiveSource::Kind::camera: return new CameraSection(context, parent);
    case LiveSource::Kind::display: return new DisplaySection(context, parent);
    case LiveSource::Kind::window: return new WindowSection(context, parent);
    case LiveSource::Kind::image: return new ImageSection(context, parent);
    case LiveSource::Kind::text: return new TextSection(context, parent);
    case LiveSource::Kind::color: return new ColourSection(context, parent);
    case LiveSource::Kind::chat: return new ChatSection(context, parent);
    case LiveSource::Kind::faceEffects: return new FaceEffectsSection(context, parent);
    }
    // Reached only by a value outside the listed kinds; callers still get a widget and not a null
    // pointer.
    return new FaceEffectsSection(context, parent);
}

} // namespace olvo
