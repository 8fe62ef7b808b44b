/*
 * Fills and runs the sheet in which a window is chosen. Each showing drops the old rows, puts up
 * the spinner and starts the load coroutine, which first asks whether the desktop does the picking
 * and, if not, reads the windows. The answer returns through a callback that carries the number of
 * its showing and ends in showDesktopPicker or setWindows; both set m_windows, switch the page and
 * emit loaded. Clicking a row asks its stored function for the window, adds the source to the
 * scene and accepts the dialog.
 */
#include "live/sheets/WindowPickerSheet.h"

#include "engine/Theme.h"
#include "live/docks/SourceIcon.h"
#include "streaming/scenes/SceneEngine.h"
#include "live/sheets/SheetLook.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace olvo {

namespace {

const QColor windowTint = QColor::fromRgbF(0.62f, 0.48f, 1.0f);

// The coroutine's parameters are its own copies, so they outlast a sheet that is destroyed during
// a wait. The two callbacks hold the bare sheet pointer, which is why the guarded pointer has to
// be tested after a wait and before either is called.
QCoro::Task<> load(QPointer<WindowPickerSheet> sheet, WindowPickerSheet::Loader loader,
                   WindowPickerSheet::DesktopCheck desktopPicks, std::function<void()> handOver,
                   std::function<void(std::vector<ScreenCatalog::Window>)> deliver)
{
    // An empty check means there is nothing to ask, and the loader is run straight away.
    if (desktopPicks) {
        QCoro::Task<bool> asking = desktopPicks();
        const bool desktop = co_await asking;
        // The sheet may have been deleted while this was suspended; handOver would then use a
        // dangling pointer.
        if (!sheet)
            co_return;
        if (desktop) {
            handOver();
            co_return;
        }
    }
    QCoro::Task<std::vector<ScreenCatalog::Window>> reading = loader();
    std::vector<ScreenCatalog::Window> windows = co_await reading;
    if (sheet)
        deliver(std::move(windows));
}

// One line of a row: as wide as the row gives it, the text cut short with
// an ellipsis when it is longer (the whole text as its tooltip).
class OneLine : public QLabel {
public:
    // The text is set whole here and cut at the first resize, when the width is known.
    OneLine(QString content, QWidget* parent)
        : QLabel(parent)
        , m_content(std::move(content))
    {
        // With the width hint ignored, a long title cannot widen the row, and changing the text in
        // resizeEvent does not alter the width the layout gives.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setToolTip(m_content);
        setText(m_content);
    }

    // Without word wrap QLabel asks for at least the width of its text; zero lets the layout go
    // below that, while the height stays that of the font.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Cut from the full content, not from text(), so that a label that grows wider gets its
        // lost characters back.
        setText(fontMetrics().elidedText(m_content, Qt::ElideRight, contentsRect().width()));
    }

private:
    QString m_content;
};

// A label of the sheet, which takes no clicks.
QLabel* styled(QLabel* label, const QFont& font, const QColor& colour)
{
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* rowLine(const QString& content, const QFont& font, const QColor& colour, QWidget* parent)
{
    return styled(new OneLine(content, parent), font, colour);
}

QLabel* text(const QString& content, const QFont& font, const QColor& colour, QWidget* parent)
{
    return styled(new QLabel(content, parent), font, colour);
}

} // namespace

WindowPickerSheet::WindowPickerSheet(SceneEngine& scenes, QWidget* parent)
    : WindowPickerSheet(scenes, &ScreenCatalog::windows, &ScreenCatalog::windowsPickedByDesktop, parent)
{
}

WindowPickerSheet::WindowPickerSheet(SceneEngine& scenes, Loader loader, QWidget* parent)
    : WindowPickerSheet(scenes, std::move(loader), DesktopCheck(), parent)
{
}

// The other constructors end here. The pages are built once and nothing is read yet; the callables
// are kept because showEvent uses them again at each showing.
WindowPickerSheet::WindowPickerSheet(SceneEngine& scenes, Loader loader, DesktopCheck desktopPicks, QWidget* parent)
    : QDialog(parent)
    , m_scenes(scenes)
    , m_loader(std::move(loader))
    , m_desktopPicks(std::move(desktopPicks))
{
    setWindowTitle(tr("Add a window"));
    setFixedSize(420, 440);
    sheetBackdrop(*this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->addWidget(text(tr("Add a window"), studioFont(14, QFont::Bold), Theme::white(), this));
    header->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    // Push buttons in a QDialog are auto-default, so Enter could otherwise press Cancel.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects as well
    header->addWidget(m_cancel);
    layout->addLayout(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColour(withAlpha(Qt::white, 0.06))));
    layout->addWidget(divider);

    // The order in which pages are added matters: setWindows selects them by index, 0 for the
    // spinner, 1 for the empty message and 2 for the list. The desktop page is selected by
    // pointer.
    m_states = new QStackedLayout;
    // Loading.
    auto* loading = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(loading);
    spinnerLayout->setContentsMargins(30, 30, 30, 30);
    auto* spinner = new QProgressBar(loading);
    // Equal minimum and maximum make the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_states->addWidget(loading);
    // Nothing to capture.
    auto* empty = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(24, 24, 24, 24);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    QLabel* none = text(tr("No windows to capture"), studioFont(12, QFont::DemiBold), Theme::white(), empty);
    none->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(none);
    QLabel* hint = text(tr("Only the ordinary windows of other programs on this X display are listed; "
                           "without an X server (a Wayland-only session) there are none."),
                        studioFont(11), Theme::secondaryText(), empty);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(hint);
    emptyLayout->addStretch(1);
    m_states->addWidget(empty);
    // The windows.
    auto* scroll = new QScrollArea(this);
    // The list follows the width of the viewport, which is what makes the labels in the rows cut
    // their text.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Rows take the sheet's width; long titles are cut short, never scrolled.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(8, 8, 8, 8);
    m_rows->setSpacing(2);
    // The stretch stays the last item and keeps a few rows at the top; setWindows inserts in front
    // of it.
    m_rows->addStretch(1);
    scroll->setWidget(m_list);
    m_states->addWidget(scroll);
    // The desktop's own picker.
    m_desktopPage = new QWidget(this);
    auto* desktopLayout = new QVBoxLayout(m_desktopPage);
    desktopLayout->setContentsMargins(8, 8, 8, 8);
    desktopLayout->setSpacing(8);
    // Made once and kept. It has the same object name as the listed rows but another parent, so
    // rows() does not find it and clearing the list leaves it alone.
    m_desktopRow = makeRow(tr("Choose a window…"), tr("In the desktop's sharing picker"), m_desktopPage,
                           [] { return ScreenCatalog::desktopPickedWindow(); });
    desktopLayout->addWidget(m_desktopRow);
    QLabel* sentence = text(tr("This desktop shares a window only through its own picker, which opens when the new "
                               "source starts; the window chosen there stays with the source."),
                            studioFont(11), Theme::secondaryText(), m_desktopPage);
    sentence->setWordWrap(true);
    sentence->setAlignment(Qt::AlignCenter);
    desktopLayout->addWidget(sentence);
    desktopLayout->addStretch(1);
    m_states->addWidget(m_desktopPage);
    layout->addLayout(m_states, 1);
}

bool WindowPickerSheet::showsDesktopPicker() const
{
    return m_states->currentWidget() == m_desktopPage;
}

void WindowPickerSheet::showDesktopPicker()
{
    // rows() returns a list of its own, so deleting buttons does not disturb the loop; a deleted
    // widget also leaves its layout.
    for (QPushButton* row : rows())
        delete row;
    // An empty vector rather than no value, since an absent one means that loading still goes on.
    m_windows = std::vector<ScreenCatalog::Window>();
    m_states->setCurrentWidget(m_desktopPage);
    emit loaded();
}

void WindowPickerSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setWindows(std::nullopt);
    // Tells the answers of different showings apart. If the sheet is closed during showing 1 and
    // opened again, m_showing is 2, and a late answer that captured 1 is ignored.
    const quint64 showing = ++m_showing;
    load(
        this, m_loader, m_desktopPicks,
        [this, showing] {
            if (showing == m_showing)
                showDesktopPicker();
        },
        [this, showing](std::vector<ScreenCatalog::Window> windows) {
            if (showing == m_showing)
                setWindows(std::move(windows));
        });
}

// No value means loading, an empty vector the message, anything else the rows. Rows of an earlier
// call go first in all three cases.
void WindowPickerSheet::setWindows(std::optional<std::vector<ScreenCatalog::Window>> windows)
{
    for (QPushButton* row : rows())
        delete row;
    m_windows = std::move(windows);
    if (!m_windows) {
        m_states->setCurrentIndex(0);
        // Leaves before the signal, because the spinner is not a result.
        return;
    }
    if (m_windows->empty()) {
        m_states->setCurrentIndex(1);
    } else {
        // Inserting at count() - 1 keeps the order of the vector: with only the stretch the count
        // is 1 and the first row goes to 0, then the count is 2 and the second goes to 1.
        for (const ScreenCatalog::Window& window : *m_windows)
            m_rows->insertWidget(m_rows->count() - 1, makeRow(window));
        m_states->setCurrentIndex(2);
    }
    emit loaded();
}

QPushButton* WindowPickerSheet::makeRow(const ScreenCatalog::Window& window)
{
    // The row keeps its own copy of the window and so does not depend on m_windows.
    return makeRow(window.app, window.title, m_list, [window] { return window; });
}

QPushButton* WindowPickerSheet::makeRow(const QString& first, const QString& second, QWidget* parent,
                                        std::function<ScreenCatalog::Window()> choose)
{
    auto* row = new QPushButton(parent);
    // The name serves both the style sheet below and the search in rows(); the three must change
    // together.
    row->setObjectName(QStringLiteral("windowRow"));
    row->setFlat(true);
    row->setFixedHeight(38);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(QStringLiteral("#windowRow { border: none; background: transparent; text-align: left; }"
                                      "#windowRow:hover { background: %1; border-radius: 6px; }")
                           .arg(cssColour(withAlpha(Qt::white, 0.06))));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 0, 10, 0);
    line->setSpacing(10);
    auto* icon = new IconTile(windowTint, 22, row);
    icon->setSymbol(QStringLiteral("macwindow"), 10);
    // Like the labels, the icon lets the mouse through, so that a click on it reaches the button.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(rowLine(first, studioFont(11, QFont::DemiBold), Theme::white(), row));
    texts->addWidget(rowLine(second, studioFont(10), Theme::secondaryText(), row));
    line->addLayout(texts, 1);
    // The window is asked for at the click, not when the row is made.
    connect(row, &QPushButton::clicked, this, [this, choose = std::move(choose)] {
        m_scenes.addWindowSource(choose());
        accept();
    });
    return row;
}

QList<QPushButton*> WindowPickerSheet::rows() const
{
    // Only direct children of the list count; findChildren gives them in the order they were
    // created, which is the list order.
    return m_list->findChildren<QPushButton*>(QStringLiteral("windowRow"), Qt::FindDirectChildrenOnly);
}

} // namespace olvo
