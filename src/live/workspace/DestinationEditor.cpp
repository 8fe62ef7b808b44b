/*
 * Builds the editing page and keeps its messages and buttons in step with what is typed. A change
 * in one of the three fields, including the stored key arriving late, runs validate, which works
 * out afresh whether Save is enabled and which hints show. Save and a confirmed delete only emit
 * signals with the edited record; storing and removing are left to the receiver. The blocked flag
 * set from outside governs the delete button, an open confirmation and the final signal alike.
 */
#include "live/workspace/DestinationEditor.h"

#include "engine/Theme.h"
#include "streaming/control/StreamKeys.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace olvo {

namespace {

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    return makeTextLabel(text, studioFont(11, QFont::DemiBold), Theme::secondaryText(), parent);
}

QLabel* sectionFooter(const QString& text, QWidget* parent)
{
    QLabel* footer = makeTextLabel(text, studioFont(11), Theme::secondaryText(), parent);
    footer->setWordWrap(true);
    return footer;
}

// The amber warning under a field: the triangle, then the sentence.
QWidget* amberWarning(const QString& objectName, const QString& text, QLabel*& sentence, QWidget* parent)
{
    auto* warning = new QWidget(parent);
    warning->setObjectName(objectName);
    auto* row = new QHBoxLayout(warning);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* triangle = new QLabel(warning);
    // The pixmap is made once, for the pixel ratio the parent has at this moment.
    triangle->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 13, Theme::amber(),
                                     parent->devicePixelRatioF()));
    // Aligned to the top, the triangle stays beside the first line when the sentence wraps.
    row->addWidget(triangle, 0, Qt::AlignTop);
    // The label goes back through the reference, while the returned widget is what gets shown or
    // hidden, triangle and sentence together.
    sentence = makeTextLabel(text, studioFont(13), Theme::amber(), warning);
    sentence->setWordWrap(true);
    row->addWidget(sentence, 1);
    return warning;
}

} // namespace

QString DestinationEditor::urlHint(StreamDestination::Platform platform)
{
    using Platform = StreamDestination::Platform;
    switch (platform) {
    case Platform::twitch: return QStringLiteral("Creator Dashboard → Settings → Stream → Primary Stream key");
    case Platform::youtube: return QStringLiteral("YouTube Studio → Go live → Stream key");
    case Platform::facebook: return QStringLiteral("Live Producer → Streaming software → Stream key");
    case Platform::kick: return QStringLiteral("Creator Dashboard → Settings → Stream Key (copy the URL too)");
    // Leaves the switch for the general sentence below, which also serves a value that has no
    // case.
    case Platform::custom: break;
    }
    return QStringLiteral("Any RTMP or RTMPS ingest URL");
}

QString DestinationEditor::blankKeySentence()
{
    return QStringLiteral("A stream key can't be only blanks.");
}

QString DestinationEditor::blockedDeleteTip()
{
    // Has no full stop because it is used as a tooltip; the list sheet adds one when it shows this
    // as a sentence.
    return QStringLiteral("This destination is part of the running stream — end the stream first");
}

// The parameter is moved into m_destination first, so the body must read the member and not the
// emptied parameter.
DestinationEditor::DestinationEditor(StreamDestination destination, Options options, QWidget* parent)
    : QWidget(parent)
    , m_destination(std::move(destination))
{
    setObjectName(QStringLiteral("destinationEditor"));
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Theme::surface());
    setPalette(ground);
    // The empty fields take the platform's own values; blanks count as text.
    if (m_destination.url.isEmpty())
        m_destination.url = StreamDestination::defaultIngestURL(m_destination.platform);
    // The name field starts with this label, so a record stored without a name carries it once
    // saved.
    if (m_destination.name.isEmpty())
        m_destination.name = StreamDestination::label(m_destination.platform);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(6);

    // The page's bar: back to the list, the platform as title, "Save".
    auto* bar = new QHBoxLayout;
    m_back = new QPushButton(QStringLiteral("‹ Stream to"), this);
    // Keeps Enter for Save, the default button of the page.
    m_back->setAutoDefault(false);
    m_back->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                         " padding: 4px 2px; }")
                              .arg(cssColour(Theme::accent())));
    connect(m_back, &QPushButton::clicked, this, &DestinationEditor::backRequested);
    bar->addWidget(m_back);
    bar->addStretch(1);
    bar->addWidget(makeTextLabel(StreamDestination::label(m_destination.platform), studioFont(14, QFont::Bold),
                                 Theme::white(), this));
    bar->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    // The constructor's parameter hides the method of the same name, hence the explicit this. The
    // signal takes the fields as they are at the click, and only while validate has left the
    // button enabled.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_save->isEnabled())
            emit saveRequested(this->destination(), m_key->text());
    });
    bar->addWidget(m_save);
    column->addLayout(bar);
    column->addSpacing(10);

    column->addWidget(sectionHeader(QStringLiteral("Name"), this));
    m_name = new QLineEdit(m_destination.name, this);
    m_name->setPlaceholderText(QStringLiteral("Name"));
    column->addWidget(m_name);
    column->addSpacing(12);

    column->addWidget(sectionHeader(QStringLiteral("Server URL"), this));
    m_url = new QLineEdit(m_destination.url, this);
    m_url->setPlaceholderText(QStringLiteral("rtmp://…"));
    m_url->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhUrlCharactersOnly);
    column->addWidget(m_url);
    // Why Save is not possible yet, said under the field that holds it.
    m_urlNeeded = sectionFooter(QStringLiteral("Enter the server address to save."), this);
    // This hint and the warning after it are both in the column; validate shows or hides them, and
    // a hidden one takes no room.
    column->addWidget(m_urlNeeded);
    m_invalid = amberWarning(QStringLiteral("invalidAddress"),
                             QStringLiteral("That isn't a valid rtmp:// or rtmps:// address."), m_invalidText, this);
    column->addWidget(m_invalid);
    column->addWidget(sectionFooter(urlHint(m_destination.platform), this));
    column->addSpacing(12);

    column->addWidget(sectionHeader(QStringLiteral("Stream key"), this));
    auto* keyRow = new QHBoxLayout;
    m_key = new QLineEdit(this);
    // The stored key fills the field once the keyring gives it (Save needs
    // a key, so nothing can be saved over it meanwhile); what the user typed
    // by then stays.
    QCoro::connect(readStreamKeyLater(m_destination.id), this, [this](const std::optional<QString>& stored) {
        // isModified covers the user who typed something and cleared it again: the field is empty
        // but the stored key must not come back. With no stored key the field is left as it is.
        // setText emits textChanged, so Save can become enabled here.
        if (stored && m_key->text().isEmpty() && !m_key->isModified())
            m_key->setText(*stored);
    });
    m_key->setPlaceholderText(QStringLiteral("Stream key"));
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    keyRow->addWidget(m_key, 1);
    m_reveal = new QToolButton(this);
    m_reveal->setAutoRaise(true);
    m_reveal->setToolTip(QStringLiteral("Show or hide the stream key"));
    // The icon is derived from the echo mode and shows what a click will do: the open eye while
    // the key is masked, the crossed one while it is readable. It must therefore be refreshed
    // after the mode changes, not before.
    const auto showRevealIcon = [this] {
        m_reveal->setIcon(symbolIcon(revealsKey() ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                                     Theme::secondaryText()));
    };
    connect(m_reveal, &QToolButton::clicked, this, [this, showRevealIcon] {
        m_key->setEchoMode(revealsKey() ? QLineEdit::Password : QLineEdit::Normal);
        showRevealIcon();
    });
    showRevealIcon();
    keyRow->addWidget(m_reveal);
    column->addLayout(keyRow);
    m_keyNeeded = sectionFooter(QStringLiteral("Enter the stream key to save."), this);
    column->addWidget(m_keyNeeded);
    m_blankKey = amberWarning(QStringLiteral("blankKey"), blankKeySentence(), m_blankKeyText, this);
    column->addWidget(m_blankKey);
    column->addWidget(sectionFooter(
        QStringLiteral("Stored in the system keyring, never in your projects and never in a synced folder."), this));

    // Without this section m_delete stays null, which setDeleteBlocked allows for.
    if (options.canDelete) {
        column->addSpacing(12);
        m_delete = new QPushButton(QStringLiteral("Delete destination"), this);
        m_delete->setObjectName(QStringLiteral("deleteDestination"));
        m_delete->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(cssColour(Theme::accent())));
        connect(m_delete, &QPushButton::clicked, this, &DestinationEditor::confirmDelete);
        column->addWidget(m_delete, 0, Qt::AlignLeft);
    }

    column->addSpacing(12);
    m_error = makeTextLabel(QString(), studioFont(12), Theme::amber(), this);
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch(1);

    // Connected last, because validate reaches into widgets made throughout the constructor. The
    // direct call then sets the first state, which no signal has announced.
    for (QLineEdit* field : {m_name, m_url, m_key})
        connect(field, &QLineEdit::textChanged, this, &DestinationEditor::validate);
    validate();
}

StreamDestination DestinationEditor::destination() const
{
    // Starting from the kept copy preserves the id, the platform and whatever else the record
    // holds; only name and URL come from the fields, untrimmed.
    StreamDestination edited = m_destination;
    edited.name = m_name->text();
    edited.url = m_url->text();
    return edited;
}

QString DestinationEditor::key() const
{
    return m_key->text();
}

bool DestinationEditor::revealsKey() const
{
    // The echo mode is the only record of whether the key is readable, so there is no flag to keep
    // in step with it.
    return m_key->echoMode() == QLineEdit::Normal;
}

void DestinationEditor::validate()
{
    const StreamDestination edited = destination();
    // Save depends on the URL and key together giving an ingest address; the messages below play
    // no part in it.
    const bool valid = edited.ingestURL(m_key->text()).has_value();
    m_save->setEnabled(valid);
    // The emptiness tests are on the texts as typed: blanks count as text.
    // Each fault is said under the field that holds it. An address that no
    // key can mend (another scheme, blanks) is said at once; one that fails
    // only with a usable key typed is said as well. A key of blanks is the
    // key's own fault, whatever the address.
    const bool urlTyped = !m_url->text().isEmpty();
    // Tried with a plain word as the key, which shows whether the address can work at all, even
    // while the key field is empty or blank.
    const bool urlUsable = edited.ingestURL(QStringLiteral("key")).has_value();
    const bool keyTyped = !m_key->text().isEmpty();
    // Two spaces count as typed but trim to nothing, so keyBlank is true and the blank key warning
    // shows instead of the hint for an empty field.
    const bool keyBlank = keyTyped && m_key->text().trimmed().isEmpty();
    // An empty address gets the hint and not this warning. With a usable address and a key of two
    // spaces, valid may be false, yet keyBlank keeps the blame off the address.
    m_invalid->setVisible(urlTyped && (!urlUsable || (keyTyped && !keyBlank && !valid)));
    m_urlNeeded->setVisible(!urlTyped);
    m_keyNeeded->setVisible(!keyTyped);
    m_blankKey->setVisible(keyBlank);
}

void DestinationEditor::setDeleteBlocked(bool blocked)
{
    // Kept even when there is no button, since confirmDelete and the confirmation's slot read it.
    m_deleteBlocked = blocked;
    if (!m_delete)
        return;
    m_delete->setEnabled(!blocked);
    m_delete->setToolTip(blocked ? blockedDeleteTip() : QString());
    // A question left open would offer a delete that is no longer allowed; rejecting closes it
    // without a click on its Delete button.
    if (blocked && m_confirm)
        m_confirm->reject();
}

void DestinationEditor::showError(const QString& text)
{
    m_error->setText(text);
    // An empty text takes the line away, so the same call shows and clears an error.
    m_error->setVisible(!text.isEmpty());
}

void DestinationEditor::confirmDelete()
{
    // One confirmation at a time: a second press while the box exists does nothing.
    if (m_deleteBlocked || m_confirm)
        return;
    m_confirm = new QMessageBox(this);
    // The box deletes itself when closed, which clears the guarded m_confirm and lets the next
    // press make a new one.
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm->setIcon(QMessageBox::Warning);
    // Built from the fields, so the question shows the name as it is typed now, saved or not.
    const QString title = QStringLiteral("Delete ") + destination().displayName() + u'?';
    m_confirm->setWindowTitle(title);
    m_confirm->setText(title);
    m_confirm->setInformativeText(QStringLiteral("Its stream key is removed from the keyring too."));
    QPushButton* remove = m_confirm->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    m_confirm->addButton(QMessageBox::Cancel);
    // Enter on the open question cancels; deleting takes a deliberate choice.
    m_confirm->setDefaultButton(QMessageBox::Cancel);
    connect(remove, &QPushButton::clicked, this, [this] {
        // Asked again at the click, as the destination may have joined the stream after the box
        // was opened.
        if (!m_deleteBlocked)
            emit deleteRequested(destination());
    });
    // open() returns at once, so the answer comes through the slot above and not as a result here.
    m_confirm->open();
}

} // namespace olvo
