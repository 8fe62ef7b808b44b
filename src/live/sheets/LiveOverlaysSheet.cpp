/*
 * Builds the form for choosing overlays and the chat source, and saves each edit as it is made.
 * Overlay switches go through the settings binding, and the channel and video fields go straight
 * to the destination store. The API key waits in m_pendingKey until typing pauses, the selection
 * changes or the sheet closes. The store's signals and the switches lead to refresh, which decides
 * what is visible and fills the fields. Widgets are therefore built once in the constructor, and
 * refresh may run only after all of them exist.
 */
#include "live/sheets/LiveOverlaysSheet.h"

#include "engine/Theme.h"
#include "streaming/control/DestinationStore.h"
#include "live/sheets/SheetLook.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace olvo {

namespace {

// A rounded group of the form, on the surface colour.
QWidget* formGroup(QWidget* parent, QVBoxLayout*& rows)
{
    auto* group = new QWidget(parent);
    group->setObjectName(QStringLiteral("formGroup"));
    group->setAttribute(Qt::WA_StyledBackground);
    // The rule names the group's id, so the labels and fields inside it don't pick up the
    // background and rounded corners.
    group->setStyleSheet(QStringLiteral("#formGroup { background: %1; border-radius: 10px; }").arg(Theme::surface().name()));
    rows = new QVBoxLayout(group);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setSpacing(10);
    return group;
}

QLabel* footerText(const QString& text, QWidget* parent)
{
    // The side margins match the inner margins of formGroup, so the note lines up with the text in
    // the group above it.
    QLabel* footer = sheetNote(text, 11, parent);
    footer->setContentsMargins(14, 0, 14, 0);
    return footer;
}

} // namespace

// The order here is the order of the switches in the form. The texts are kept untranslated in a
// table built at the first call, and makeOverlaysSection translates them when it makes the labels.
const std::vector<LiveOverlaysSheet::OverlayRow>& LiveOverlaysSheet::overlayRows()
{
    static const std::vector<OverlayRow> rows {
        {LiveOverlayKind::micMeter, "waveform", "Mic level", "A small level meter, visible only to you"},
        {LiveOverlayKind::chat, "bubble.left.and.bubble.right", "Live chat",
         "Recent chat messages, burned into the stream and VOD"},
    };
    return rows;
}

LiveOverlaysSheet::LiveOverlaysSheet(SettingsBinding overlaySettings, ChatWidgetEditorSheet::Binding chatStyle,
                                     DestinationStore& destinations, QWidget* parent)
    : QDialog(parent)
    , m_settings(std::move(overlaySettings))
    , m_chatStyle(std::move(chatStyle))
    , m_store(destinations)
{
    setWindowTitle(tr("Overlays"));
    sheetBackdrop(*this);

    // A single shot that is restarted at each edit of the key, so writePendingKey runs once after
    // the typing pauses and not for each character.
    m_keyPause.setSingleShot(true);
    m_keyPause.setInterval(keyWritePauseMs);
    connect(&m_keyPause, &QTimer::timeout, this, &LiveOverlaysSheet::writePendingKey);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 12, 16, 12);
    bar->addWidget(sheetLabel(tr("Overlays"), 15, QFont::Bold, Theme::white(), this));
    bar->addStretch(1);
    m_done = new QPushButton(tr("Done"), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(m_done);
    column->addLayout(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget(scroll);
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(20, 8, 20, 20);
    sections->setSpacing(18);
    // All sections are made here whatever the settings are; refresh later hides those that don't
    // apply.
    sections->addWidget(makeOverlaysSection());
    sections->addWidget(makeAppearanceSection());
    sections->addWidget(makeChatSourceSection());
    QVBoxLayout* noteRows = nullptr;
    m_noteSection = formGroup(form, noteRows);
    m_note = sheetLabel(QString(), 13, QFont::Normal, Theme::secondaryText(), m_noteSection);
    m_note->setWordWrap(true);
    noteRows->addWidget(m_note);
    sections->addWidget(m_noteSection);
    sections->addStretch(1);
    scroll->setWidget(form);
    column->addWidget(scroll, 1);

    // Changes made elsewhere, such as another destination being selected, reach an open sheet this
    // way. The store is held by reference and has to outlive the sheet.
    connect(&m_store, &DestinationStore::destinationsChanged, this, &LiveOverlaysSheet::refresh);
    connect(&m_store, &DestinationStore::selectedIDChanged, this, &LiveOverlaysSheet::refresh);
    sheetFrame(*this, 480, 560);
    refresh();
}

// Covers a sheet that is destroyed without having been closed. After done nothing is pending any
// more and the call has no effect.
LiveOverlaysSheet::~LiveOverlaysSheet()
{
    writePendingKey();
}

QWidget* LiveOverlaysSheet::makeOverlaysSection()
{
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QVBoxLayout* rows = nullptr;
    QWidget* group = formGroup(section, rows);
    for (const OverlayRow& row : overlayRows()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* icon = new QLabel(group);
        icon->setFixedWidth(22);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(symbolPixmap(QString::fromLatin1(row.symbol), 17, Theme::accent()));
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(sheetLabel(tr(row.title), 15, QFont::DemiBold, Theme::white(), group));
        texts->addWidget(sheetLabel(tr(row.subtitle), 12, QFont::Normal, Theme::secondaryText(), group));
        line->addLayout(texts, 1);
        QCheckBox* toggle = sheetCheckbox(QString(), 13, group);
        // The untranslated title serves as the object name, so the switch can be found by the same
        // name in every language.
        toggle->setObjectName(QString::fromLatin1(row.title));
        line->addWidget(toggle);
        rows->addLayout(line);
        m_toggles[row.kind] = toggle;
        const LiveOverlayKind kind = row.kind;
        // clicked comes from the user only, while toggled would also fire when refresh calls
        // setChecked and would write the settings back.
        connect(toggle, &QCheckBox::clicked, this, [this, kind](bool on) {
            if (!m_settings.get || !m_settings.set)
                return;
            // Reads the settings afresh and changes one kind in them, so the other overlays and
            // the remaining settings are kept.
            LiveOverlaySettings settings = m_settings.get();
            if (on)
                settings.enabled.insert(kind);
            else
                settings.enabled.erase(kind);
            m_settings.set(settings);
            // Switching chat on or off also shows or hides the appearance and chat source parts,
            // so the whole form is brought up to date.
            refresh();
        });
    }
    column->addWidget(group);
    column->addWidget(footerText(tr("Modules marked “burned into the stream” are visible to viewers and saved into the "
                                    "VOD. Others only show on your screen."),
                                 section));
    return section;
}

// The group holds only the button that opens the chat style editor, and refresh shows it while the
// chat overlay is enabled.
QWidget* LiveOverlaysSheet::makeAppearanceSection()
{
    QVBoxLayout* rows = nullptr;
    m_appearance = formGroup(this, rows);
    m_appearanceButton = new QPushButton(symbolIcon(QStringLiteral("paintbrush.fill"), Theme::accent()),
                                         tr("Customize appearance"), m_appearance);
    m_appearanceButton->setFlat(true);
    // Push buttons in a dialog become the default when they get the focus; turning that off leaves
    // the Enter key to "Done".
    m_appearanceButton->setAutoDefault(false);
    m_appearanceButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; border: none; }")
                                          .arg(Theme::accent().name()));
    rows->addWidget(m_appearanceButton);
    connect(m_appearanceButton, &QPushButton::clicked, this, [this] {
        // One editor at a time: while one is open, another click does nothing.
        if (m_editor)
            return;
        m_editor = new ChatWidgetEditorSheet(m_chatStyle, this);
        sheetFrame(*m_editor, 480, 560);
        m_editor->setAttribute(Qt::WA_DeleteOnClose);
        // The editor deletes itself on closing, so the pointer is cleared when it finishes and the
        // next click makes a new one.
        connect(m_editor, &QDialog::finished, this, [this] { m_editor = nullptr; });
        // open returns at once and blocks only this sheet, so the result is handled through the
        // finished signal above.
        m_editor->open();
    });
    return m_appearance;
}

QLineEdit* LiveOverlaysSheet::makeField(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    // Channel names, ids and keys have to be taken letter for letter, so an on-screen keyboard
    // should neither complete nor capitalise them.
    field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    return field;
}

// Makes the rows of both platforms, one text field for Twitch and two for YouTube, in a single
// group. refresh shows the set that fits the selected destination.
QWidget* LiveOverlaysSheet::makeChatSourceSection()
{
    m_chatSource = new QWidget(this);
    auto* column = new QVBoxLayout(m_chatSource);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_chatHeader = sheetLabel(QString(), 11, QFont::DemiBold, Theme::secondaryText(), m_chatSource);
    // The header includes the destination's display name, which as plain text is shown as typed
    // even if it contains something like a tag.
    m_chatHeader->setTextFormat(Qt::PlainText);
    m_chatHeader->setContentsMargins(14, 0, 14, 0);
    column->addWidget(m_chatHeader);
    QVBoxLayout* rows = nullptr;
    QWidget* group = formGroup(m_chatSource, rows);

    m_twitchRow = new QWidget(group);
    auto* twitchRows = new QVBoxLayout(m_twitchRow);
    twitchRows->setContentsMargins(0, 0, 0, 0);
    m_twitch = makeField(tr("Twitch username"), m_twitchRow);
    twitchRows->addWidget(m_twitch);
    rows->addWidget(m_twitchRow);
    // textEdited fires for the user's typing but not for setText, so filling the field in refresh
    // doesn't save anything.
    connect(m_twitch, &QLineEdit::textEdited, this,
            [this](const QString& text) { editField(&StreamDestination::twitchChannel, text); });

    m_youtubeRows = new QWidget(group);
    auto* youtubeRows = new QVBoxLayout(m_youtubeRows);
    youtubeRows->setContentsMargins(0, 0, 0, 0);
    youtubeRows->setSpacing(10);
    m_apiKey = makeField(tr("API key"), m_youtubeRows);
    m_apiKey->setEchoMode(QLineEdit::Password);
    // Setting hints replaces the whole set, so the two given by makeField are repeated here beside
    // those for hidden text.
    m_apiKey->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                  | Qt::ImhNoAutoUppercase);
    youtubeRows->addWidget(m_apiKey);
    m_videoID = makeField(tr("Live video ID"), m_youtubeRows);
    youtubeRows->addWidget(m_videoID);
    rows->addWidget(m_youtubeRows);
    connect(m_apiKey, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::optional<StreamDestination> selected = m_store.selectedDestination();
        if (!selected)
            return;
        // The id is stored with the text, so a key typed for one destination is still written to
        // that one if the selection changes during the pause.
        m_pendingKey = PendingKey {selected->id, text};
        // Starting a running timer begins the pause again: typing "abc" quickly starts it three
        // times but leads to one write, of "abc".
        m_keyPause.start();
    });
    connect(m_videoID, &QLineEdit::textEdited, this,
            [this](const QString& text) { editField(&StreamDestination::youtubeVideoID, text); });

    // Stays hidden until a save reports a key error; upsert fills it in.
    m_keyError = sheetLabel(QString(), 11, QFont::Normal, Theme::amber(), group);
    m_keyError->setWordWrap(true);
    m_keyError->hide();
    rows->addWidget(m_keyError);
    column->addWidget(group);
    m_chatFooter = footerText(QString(), m_chatSource);
    column->addWidget(m_chatFooter);
    return m_chatSource;
}

// Null for a kind that has no row in overlayRows.
QCheckBox* LiveOverlaysSheet::overlayToggle(LiveOverlayKind kind) const
{
    const auto found = m_toggles.find(kind);
    return found == m_toggles.end() ? nullptr : found->second;
}

// Looks the destination up in the store's present list, and gives nothing when the id is no longer
// there.
std::optional<StreamDestination> LiveOverlaysSheet::stored(const QUuid& id) const
{
    for (const StreamDestination& destination : m_store.destinations())
        if (destination.id == id)
            return destination;
    return std::nullopt;
}

// Saves the whole record and waits for the outcome of its key without blocking. With the sheet as
// the context of the connection, the answer is handled only while the sheet exists.
void LiveOverlaysSheet::upsert(const StreamDestination& destination)
{
    // The record is saved at once; the key may not reach the keyring.
    QCoro::connect(DestinationStore::keyErrorOf(m_store.upsert(destination, std::nullopt)), this,
                   [this](const std::optional<DestinationStore::KeyError>& error) {
                       if (!error) {
                           // A save that went well also takes away the error of an earlier one.
                           m_keyError->hide();
                           return;
                       }
                       m_keyError->setText(QString::fromStdString(error->what()));
                       m_keyError->show();
                   });
}

// The member pointer says which text field to replace, so the Twitch and video id fields share
// this code. The rest of the record is copied from the selected destination, and with no selection
// the edit is dropped.
void LiveOverlaysSheet::editField(QString StreamDestination::*field, const QString& text)
{
    const std::optional<StreamDestination> selected = m_store.selectedDestination();
    if (!selected)
        return;
    StreamDestination edited = *selected;
    edited.*field = text;
    upsert(edited);
}

// Called by the timer, by refresh, on closing and on destruction; whichever comes first does the
// write and the later calls find nothing pending.
void LiveOverlaysSheet::writePendingKey()
{
    m_keyPause.stop();
    if (!m_pendingKey)
        return;
    const PendingKey pending = *m_pendingKey;
    // Cleared before the save, because a change signal from the store may lead back through
    // refresh to this method, which then must not find the same key again.
    m_pendingKey.reset();
    // The destination as stored now (its other fields may have been saved
    // since the key was typed); nothing when it was removed meanwhile.
    std::optional<StreamDestination> destination = stored(pending.destination);
    // A key that ended up as it was before, for instance a character typed and deleted again,
    // causes no write.
    if (!destination || destination->youtubeAPIKey == pending.key)
        return;
    destination->youtubeAPIKey = pending.key;
    upsert(*destination);
}

// Accepting and rejecting a dialog both pass through here, so the key is kept whether "Done" or
// the Escape key closes the sheet. It is written before the base class ends the dialog.
void LiveOverlaysSheet::done(int result)
{
    writePendingKey();
    QDialog::done(result);
}

void LiveOverlaysSheet::refresh()
{
    // Without a getter the sheet shows default settings.
    const LiveOverlaySettings settings = m_settings.get ? m_settings.get() : LiveOverlaySettings {};
    for (const auto& [kind, toggle] : m_toggles)
        toggle->setChecked(settings.enabled.count(kind) > 0);
    const bool chat = settings.enabled.count(LiveOverlayKind::chat) > 0;
    m_appearance->setVisible(chat);

    const std::optional<StreamDestination> selected = m_store.selectedDestination();
    // The key belongs to a destination that is no longer the selected one, so it is written now
    // instead of after the pause. With nothing pending, the end of this method can then show the
    // new destination's key.
    if (m_pendingKey && (!selected || selected->id != m_pendingKey->destination))
        writePendingKey();
    using Platform = StreamDestination::Platform;
    // With chat enabled exactly one of two parts shows: the source fields for a Twitch or YouTube
    // destination, or the note for another platform or no selection. With chat off both are
    // hidden.
    const bool hasChat = selected && (selected->platform == Platform::twitch || selected->platform == Platform::youtube);
    m_chatSource->setVisible(chat && hasChat);
    m_noteSection->setVisible(chat && !hasChat);
    if (!selected)
        m_note->setText(tr("Pick a destination first, then come back here to set up chat."));
    else if (!hasChat)
        m_note->setText(StreamDestination::label(selected->platform)
                        + tr(" doesn't have a chat integration — Twitch and YouTube do."));
    // From here on a destination is certain to be selected, as hasChat is false without one.
    if (!hasChat)
        return;

    m_chatHeader->setText(tr("Chat source — ") + selected->displayName());
    const bool twitch = selected->platform == Platform::twitch;
    m_twitchRow->setVisible(twitch);
    m_youtubeRows->setVisible(!twitch);
    m_chatFooter->setText(
        twitch ? tr("Read-only and needs no sign-in — just the channel name, which is your Twitch username.")
               : tr("Needs a YouTube Data API key (Google Cloud Console → enable “YouTube Data API v3” → create a key) "
                    "and the id of the live video itself."));
    // setText moves the cursor to the end, so a field that already holds the value is left
    // untouched. Otherwise a refresh set off by the user's own edit would disturb typing in the
    // middle of a text.
    const auto show = [](QLineEdit* field, const QString& value) {
        if (field->text() != value)
            field->setText(value);
    };
    show(m_twitch, selected->twitchChannel);
    show(m_videoID, selected->youtubeVideoID);
    // While a key waits to be written, the store still has the old one. With "abc" stored and
    // "abcd" just typed, showing the stored key would take the "d" away again.
    if (!m_pendingKey)
        show(m_apiKey, selected->youtubeAPIKey);
}

} // namespace olvo
