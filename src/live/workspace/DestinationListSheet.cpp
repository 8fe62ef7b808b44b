/*
 * Shows the stored destinations and the platforms that can be added, and swaps in an editor page
 * for one of them. The store is the source of the list: its change signals rebuild the rows, which
 * hold only their position in the store and call back into the sheet. Opening a row or adding a
 * platform leads to openEditor, whose page reports back by signals to save, remove or showList.
 * Keyring results arrive later and are shown on the editor for a save, under the list for a
 * removal. Whether something may be deleted is asked of the live controller at the moment it
 * matters.
 */
#include "live/workspace/DestinationListSheet.h"

#include "engine/Theme.h"
#include "streaming/control/DestinationStore.h"
#include "streaming/session/LiveController.h"
#include "live/sheets/SheetLook.h"
#include "live/workspace/DestinationEditor.h"
#include "live/docks/PlatformIcon.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QPointer>
#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace olvo {

namespace {

// The order here is the order of the rows under "Add"; a platform left out gets no row there.
const StreamDestination::Platform platforms[] = {
    StreamDestination::Platform::twitch, StreamDestination::Platform::youtube, StreamDestination::Platform::facebook,
    StreamDestination::Platform::kick, StreamDestination::Platform::custom};

// One row of the list: the platform's tile, a title and a second line, and
// a trailing mark. Drawn plainly; a press taps it.
class ListRow : public QAbstractButton {
public:
    ListRow(StreamDestination::Platform platform, QString title, QWidget* parent)
        : QAbstractButton(parent)
        , m_platform(platform)
        , m_title(std::move(title))
    {
        // Lets the row take focus by Tab as well as by click; the keyboard delete in
        // DestinationRow needs it.
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(48);
        setCursor(Qt::PointingHandCursor);
    }

    // The text is painted rather than held in a child label, so the properties make it readable
    // from outside. Neither this nor setTrailing asks for a repaint; rebuildList calls them before
    // the row is painted.
    void setStateLine(QString text, QColor colour)
    {
        m_state = std::move(text);
        m_stateColour = colour;
        setProperty("stateLine", m_state);
        setProperty("stateColour", m_stateColour);
    }
    void setTrailing(QString symbol, QColor colour)
    {
        m_symbol = std::move(symbol);
        m_symbolColour = colour;
        setProperty("trailing", m_symbol);
    }
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus())
            painter.fillRect(rect(), withAlpha(Theme::white(), 0.05));
        const double tile = 28;
        double x = 12;
        paintPlatformIcon(painter, QRectF(x, (height() - tile) / 2, tile, tile), m_platform, true);
        x += tile + 12;
        // Right edge of the text. In a row 400 wide the text starts at 12 + 28 + 12 = 52 and ends
        // at 388, or at 400 - 12 - 21 = 367 with a symbol, which leaves 8 between the text and the
        // 13 wide mark.
        const double right = width() - 12 - (m_symbol.isEmpty() ? 0 : 13 + 8);
        const QFont titleFont = studioFont(15, QFont::DemiBold);
        painter.setFont(titleFont);
        painter.setPen(Theme::white());
        // Without a second line the title has the full height and is centred in it; otherwise both
        // lines are placed as one block.
        if (m_state.isEmpty()) {
            painter.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
        } else {
            const int titleHeight = QFontMetrics(titleFont).height();
            const QFont stateFont = studioFont(12);
            const int stateHeight = QFontMetrics(stateFont).height();
            // Centres both lines and the gap of 2 between them. With heights of 18 and 15 in a row
            // of 48 this gives (48 - 18 - 2 - 15) / 2 = 6.5.
            const double top = (height() - titleHeight - 2 - stateHeight) / 2.0;
            painter.drawText(QRectF(x, top, right - x, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, int(right - x)));
            painter.setFont(stateFont);
            painter.setPen(m_stateColour);
            painter.drawText(QRectF(x, top + titleHeight + 2, right - x, stateHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(stateFont).elidedText(m_state, Qt::ElideRight, int(right - x)));
        }
        // The margin of 12 and the size of 13 are the ones taken off in right above; change them
        // together.
        if (!m_symbol.isEmpty())
            painter.drawPixmap(QPointF(width() - 12 - 13, (height() - 13) / 2.0),
                               symbolPixmap(m_symbol, 13, m_symbolColour, devicePixelRatioF()));
    }

private:
    StreamDestination::Platform m_platform;
    QString m_title;
    QString m_state;
    QColor m_stateColour;
    QString m_symbol;
    QColor m_symbolColour;
};

// A stored destination's row: its context menu deletes it, and so does the
// Delete key while it has the focus (the list's delete action).
class DestinationRow : public ListRow {
public:
    // The position is the index in the store when the row was built. It is meaningful only until
    // the store changes, which makes the sheet build new rows.
    DestinationRow(DestinationListSheet& sheet, const StreamDestination& destination, int position, QWidget* parent)
        : ListRow(destination.platform, destination.displayName(), parent)
        , m_sheet(sheet)
        , m_id(destination.id)
        , m_position(position)
    {
        setObjectName(QStringLiteral("destinationRow"));
        setProperty("destinationID", destination.id);
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu menu(this);
        QAction* remove = menu.addAction(QStringLiteral("Delete"));
        // Asked when the menu opens, so rows need no update when outputs start or stop.
        const bool allowed = m_sheet.canDelete(m_id);
        remove->setEnabled(allowed);
        if (!allowed)
            remove->setToolTip(DestinationEditor::blockedDeleteTip());
        // QMenu hides the tooltips of its actions by default, and the reason for a disabled Delete
        // would not be seen.
        menu.setToolTipsVisible(true);
        if (menu.exec(event->globalPos()) == remove)
            m_sheet.removeRows({m_position});
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // There is no question and no check here: removeRows itself refuses a destination that is
        // in use and says why. Other keys go to the base class, which keeps Space working as a
        // press.
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            m_sheet.removeRows({m_position});
            return;
        }
        ListRow::keyPressEvent(event);
    }

private:
    DestinationListSheet& m_sheet;
    QUuid m_id;
    int m_position;
};

QLabel* header(const QString& text, QWidget* parent)
{
    QLabel* label = makeTextLabel(text, studioFont(11, QFont::DemiBold), Theme::secondaryText(), parent);
    label->setContentsMargins(12, 14, 0, 4);
    return label;
}

} // namespace

// The store and the controller are held by reference and have to outlive the sheet. The list is
// built before an editor is opened, so there is a page to go back to.
DestinationListSheet::DestinationListSheet(DestinationStore& store, LiveController& live,
                                           std::optional<QUuid> editing, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_live(live)
{
    setObjectName(QStringLiteral("destinationListSheet"));
    setWindowTitle(QStringLiteral("Stream to"));
    sheetFrame(*this, 480, 560);
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Theme::surface());
    setPalette(ground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    m_listPage = new QWidget(m_pages);
    auto* listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(8, 12, 8, 12);
    listColumn->setSpacing(6);
    auto* bar = new QHBoxLayout;
    bar->addSpacing(12);
    bar->addWidget(makeTextLabel(QStringLiteral("Stream to"), studioFont(17, QFont::Bold), Theme::white(), m_listPage));
    bar->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), m_listPage);
    // Otherwise Enter could press Done and close the sheet.
    done->setAutoDefault(false);
    done->setObjectName(QStringLiteral("done"));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(done);
    listColumn->addLayout(bar);

    auto* scroll = new QScrollArea(m_listPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows lie on the sheet's own ground.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // This widget becomes the parent of the rows; rebuildList finds it again through the layout.
    auto* content = new QWidget(scroll);
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    scroll->setWidget(content);
    listColumn->addWidget(scroll, 1);
    m_error = makeTextLabel(QString(), studioFont(12), Theme::amber(), m_listPage);
    m_error->setWordWrap(true);
    m_error->hide();
    listColumn->addWidget(m_error);
    m_pages->addWidget(m_listPage);

    // Any change of records, selection or keys can alter what a row shows, so all three rebuild
    // the list whole. A change of outputs touches only the open editor.
    connect(&store, &DestinationStore::destinationsChanged, this, &DestinationListSheet::rebuildList);
    connect(&store, &DestinationStore::selectedIDChanged, this, &DestinationListSheet::rebuildList);
    connect(&store, &DestinationStore::streamKeysChanged, this, &DestinationListSheet::rebuildList);
    connect(&live, &LiveController::outputsChanged, this, &DestinationListSheet::updateDeleteGuards);
    rebuildList();

    // Opened on one destination: straight to its editor.
    if (editing) {
        // If no stored destination has the wanted id, the sheet simply stays on the list.
        for (const StreamDestination& destination : store.destinations())
            if (destination.id == *editing) {
                openEditor(destination);
                break;
            }
    }
}

QList<QWidget*> DestinationListSheet::destinationRows() const
{
    return m_destinationRows;
}

QList<QWidget*> DestinationListSheet::addRows() const
{
    return m_addRows;
}

// Takes the layout apart to the last item, then fills it from the store. Pointers got earlier from
// destinationRows or addRows must not be used after this.
void DestinationListSheet::rebuildList()
{
    // Later, not now: the row that was pressed may be what asked for this.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Until its deferred deletion the old row is still a child of the content. Hidden, it
            // does not lie over the new rows, and without its name a search by object name finds
            // only the new ones.
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget; the header, row or
        // note is dealt with above, and a stretch has none.
        delete item;
    }
    m_destinationRows.clear();
    m_addRows.clear();
    QWidget* content = m_rows->parentWidget();
    const QList<StreamDestination>& stored = m_store.destinations();
    if (!stored.isEmpty()) {
        m_rows->addWidget(header(QStringLiteral("Your destinations"), content));
        const std::optional<StreamDestination> selected = m_store.selectedDestination();
        for (int i = 0; i < stored.size(); ++i) {
            const StreamDestination& destination = stored[i];
            auto* row = new DestinationRow(*this, destination, i, content);
            // The second line is the address when the store considers the record complete,
            // otherwise an amber line naming what it needs.
            if (m_store.isConfigured(destination))
                row->setStateLine(destination.url, Theme::secondaryText());
            else
                row->setStateLine(QStringLiteral("Needs a URL and stream key"), Theme::amber());
            if (selected && selected->id == destination.id)
                row->setTrailing(QStringLiteral("checkmark"), Theme::accent());
            // The index is captured by value; openRow checks it against the store again.
            connect(row, &QAbstractButton::clicked, this, [this, i] { openRow(i); });
            m_rows->addWidget(row);
            m_destinationRows.append(row);
        }
    }
    // Added even when nothing is stored, in which case it is the first section.
    m_rows->addWidget(header(QStringLiteral("Add"), content));
    for (StreamDestination::Platform platform : platforms) {
        auto* row = new ListRow(platform, StreamDestination::label(platform), content);
        row->setObjectName(QStringLiteral("addRow"));
        row->setTrailing(QStringLiteral("plus"), Theme::secondaryText());
        connect(row, &QAbstractButton::clicked, this, [this, platform] { addDestination(platform); });
        m_rows->addWidget(row);
        m_addRows.append(row);
    }
    QLabel* note = makeTextLabel(
        QStringLiteral("Twitch, YouTube and Facebook accept RTMP from any encoder. TikTok and Instagram do not hand "
                       "out stream keys to everyone — TikTok gates them behind its LIVE eligibility rules, and "
                       "Instagram removed third-party streaming entirely."),
        studioFont(12), Theme::secondaryText(), content);
    note->setWordWrap(true);
    note->setContentsMargins(12, 14, 12, 0);
    m_rows->addWidget(note);
    m_rows->addStretch(1);
}

void DestinationListSheet::openRow(int position)
{
    if (position < 0 || position >= m_store.destinations().size())
        return;
    // A copy, taken before the store is changed, so that openEditor does not depend on the store's
    // list staying as it was.
    const StreamDestination destination = m_store.destinations().at(position);
    // Opening a row also selects it, and that is saved right away; going back from the editor does
    // not undo it. The rebuild that a selection change sets off is why old rows are deleted later:
    // the clicked one is still in its signal.
    m_store.setSelectedID(destination.id);
    m_store.save();
    openEditor(destination);
}

void DestinationListSheet::addDestination(StreamDestination::Platform platform)
{
    // Nothing is stored until the editor saves it.
    openEditor(StreamDestination::make(platform));
}

bool DestinationListSheet::canDelete(const QUuid& id) const
{
    return !m_live.hasOutput(id);
}

// Returns how many destinations were handed to the store for removal. Positions out of range and
// repeated ones are dropped: with three stored, {2, 0, 2, 9} removes the first and the third and
// returns 2.
int DestinationListSheet::removeRows(const QList<int>& positions)
{
    // Collected first, so that later positions stay valid while earlier
    // rows go.
    QList<int> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    QList<QUuid> ids;
    // Held by value, so the positions are looked up in one fixed state of the list.
    const QList<StreamDestination> stored = m_store.destinations();
    for (int position : sorted)
        if (position >= 0 && position < stored.size() && !ids.contains(stored[position].id))
            ids.append(stored[position].id);
    int removed = 0;
    QStringList refused;
    for (const QUuid& id : ids) {
        // One that is in use does not stop the others; it is skipped and the rest still go.
        if (!canDelete(id)) {
            refused.append(id.toString());
            continue;
        }
        showKeyError(m_store.remove(id));
        // Counts the removal at once, without waiting for the keyring; a key that stays behind is
        // reported later by showKeyError.
        ++removed;
    }
    if (!refused.isEmpty()) {
        // One sentence, however many were refused.
        m_error->setText(DestinationEditor::blockedDeleteTip() + u'.');
        m_error->show();
    }
    return removed;
}

void DestinationListSheet::openEditor(const StreamDestination& destination)
{
    // Drops a page that is still open, so there is at most one editor and m_editor always means
    // the one on show.
    showList();
    // Looked up by id: a record that is not in the store gets a page without the delete section.
    const bool stored = std::any_of(m_store.destinations().cbegin(), m_store.destinations().cend(),
                                    [&](const StreamDestination& d) { return d.id == destination.id; });
    m_editor = new DestinationEditor(destination, {.canDelete = stored}, m_pages);
    connect(m_editor, &DestinationEditor::saveRequested, this, &DestinationListSheet::save);
    connect(m_editor, &DestinationEditor::deleteRequested, this, &DestinationListSheet::remove);
    connect(m_editor, &DestinationEditor::backRequested, this, &DestinationListSheet::showList);
    m_pages->addWidget(m_editor);
    m_pages->setCurrentWidget(m_editor);
    // A new page starts unblocked, and outputsChanged may not come for a long time, so the state
    // is set here.
    updateDeleteGuards();
}

void DestinationListSheet::showList()
{
    // Going back stores nothing: the page and what was typed on it go.
    m_pages->setCurrentWidget(m_listPage);
    if (m_editor) {
        DestinationEditor* page = m_editor;
        // Cleared before the page goes, so that updateDeleteGuards and a late answer in save no
        // longer take it for the current one.
        m_editor = nullptr;
        m_pages->removeWidget(page);
        // Deferred because the page's own signal often leads here, and it must exist until that
        // signal has returned.
        page->deleteLater();
    }
}

void DestinationListSheet::save(const StreamDestination& destination, const QString& key)
{
    // The record is stored at once; the page goes once the keyring has the
    // key. When it did not take it, the page stays with what was typed, and
    // says so.
    const QPointer<DestinationEditor> page = m_editor;
    // keyErrorOf turns the outcome of the store's task into an error or nothing. The sheet is the
    // context, so the answer is dropped if the sheet is destroyed first.
    QCoro::connect(DestinationStore::keyErrorOf(m_store.upsert(destination, key)), this,
                   [this, page](const std::optional<DestinationStore::KeyError>& error) {
                       if (!error) {
                           // The user may have gone back and opened another destination while the
                           // key was being written. The guarded pointer is then null or differs
                           // from m_editor, and the newer page stays open.
                           if (page && page == m_editor)
                               showList();
                       } else if (page) {
                           // The page stays, so the key typed on it can be saved again. If the
                           // page is already destroyed, the error is not shown.
                           page->showError(QString::fromUtf8(error->what()));
                       }
                   });
}

// A key the keyring did not delete is said under the list once it is known.
void DestinationListSheet::showKeyError(QCoro::Task<> removal)
{
    QCoro::connect(DestinationStore::keyErrorOf(std::move(removal)), this,
                   [this](const std::optional<DestinationStore::KeyError>& error) {
                       // Success leaves the line alone, so it does not wipe a refusal that
                       // removeRows has just put there.
                       if (!error)
                           return;
                       m_error->setText(QString::fromUtf8(error->what()));
                       m_error->show();
                   });
}

void DestinationListSheet::remove(const StreamDestination& destination)
{
    // Checked once more, as the stream may have started after the editor's question was answered.
    // The page then stays open with its button brought up to date.
    if (!canDelete(destination.id)) {
        updateDeleteGuards();
        return;
    }
    // The record goes now and the list comes back without waiting; the line that would report a
    // keyring error is on that page.
    showKeyError(m_store.remove(destination.id));
    showList();
}

void DestinationListSheet::updateDeleteGuards()
{
    // Does nothing on the list page, whose rows ask canDelete when they are used. For a new
    // destination the editor has no delete button, and the call only sets its flag.
    if (m_editor)
        m_editor->setDeleteBlocked(!canDelete(m_editor->destination().id));
}

} // namespace olvo
