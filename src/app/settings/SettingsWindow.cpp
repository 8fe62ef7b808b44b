/*
 * Builds the settings window from a sidebar of page rows and a scroll area that holds one page at
 * a time. A row click goes to choosePage, which stores the choice and lets buildPage swap the
 * scroll area's content. Closing deletes the page, and the next show reads the stored choice and
 * builds a page again; a null m_pageWidget is the sign that there is none. showSettings reuses a
 * single window through sharedWindow.
 */
#include "app/settings/SettingsWindow.h"

#include "app/settings/RoundedPanel.h"
#include "app/settings/SettingsLook.h"
#include "app/settings/StreamingPage.h"
#include "app/settings/SyncPage.h"
#include "engine/Theme.h"
#include "studio/StudioModel.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace olvo {

namespace {

// The pointer clears itself when the window is destroyed, by its owner or on close, which tells
// showSettings to create a new one.
QPointer<SettingsWindow> sharedWindow;

// makeSidebar fills m_rows in this order, but sidebarButton and buildPage look rows up by
// caseIndex, so it must match the order of the page cases.
constexpr std::array<SettingsPage, 3> pages{SettingsPage::plugins, SettingsPage::streaming, SettingsPage::sync};

// One row of the sidebar: the page's symbol and title, on the accent while
// it is the chosen page.
class SidebarRow : public QAbstractButton {
public:
    SidebarRow(SettingsPage page, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(settingsPageSymbol(page))
    {
        setText(rawValue(page));
        setCheckable(true);
        // The rows share one parent, so checking one unchecks the others, and clicking the chosen
        // row leaves it checked.
        setAutoExclusive(true);
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool selected = isChecked();
        if (selected)
            paintRoundedLook(painter, QRectF(rect()), {Theme::accent(), 6});
        const QColor ink = selected ? Theme::white() : Theme::secondaryText();
        const int glyph = 14;
        const QPixmap symbol = symbolPixmap(m_symbol, glyph, ink, devicePixelRatioF());
        int x = 10;
        if (!symbol.isNull())
            painter.drawPixmap(x, (height() - glyph) / 2, symbol);
        // The text starts at 10 + 14 + 8 = 32 even when there is no symbol to draw, which keeps
        // the titles in line.
        x += glyph + 8;
        painter.setFont(studioFont(12, selected ? QFont::DemiBold : QFont::Normal));
        painter.setPen(ink);
        painter.drawText(QRect(x, 0, width() - x - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString m_symbol;
};

// The sidebar's ground; dragging its empty area moves the window.
class Sidebar : public QWidget {
public:
    explicit Sidebar(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::surface()); }

    void mousePressEvent(QMouseEvent* event) override
    {
        // The window handle is null until the native window exists, and startSystemMove returns
        // false where the platform can't do it; the press then gets the default handling.
        if (event->button() == Qt::LeftButton && window()->windowHandle()
            && window()->windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
};

} // namespace

SettingsWindow::SettingsWindow(StudioModel& model, SettingsWindowOptions options, QWidget* owner)
    : QWidget(owner, Qt::Window)
    , m_model(model)
    , m_options(std::move(options))
{
    // The window shows no title text; its pages name themselves.
    setWindowTitle(QString());
    // Escape and the standard close keys close it, as they close any other
    // window of settings on this desktop.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        auto* closing = new QShortcut(keys, this);
        closing->setContext(Qt::WindowShortcut);
        connect(closing, &QShortcut::activated, this, &QWidget::close);
    }
    setFixedSize(windowWidth, windowHeight);
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Theme::black());
    setPalette(ground);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeSidebar());

    auto* divider = new RoundedPanel({settings::withAlpha(Qt::white, 0.07), 0}, this);
    divider->setFixedWidth(1);
    layout->addWidget(divider);

    m_pageArea = new QScrollArea(this);
    m_pageArea->setFrameShape(QFrame::NoFrame);
    m_pageArea->setWidgetResizable(true);
    m_pageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pageArea->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: none; }")
                                  .arg(settings::cssColor(Theme::black())));
    m_pageArea->viewport()->setAutoFillBackground(true);
    QPalette black = m_pageArea->viewport()->palette();
    black.setColor(QPalette::Window, Theme::black());
    m_pageArea->viewport()->setPalette(black);
    layout->addWidget(m_pageArea, 1);

    m_page = storedSettingsPage();
    buildPage();
}

SettingsWindow::~SettingsWindow() = default;

SettingsWindow* SettingsWindow::showSettings(StudioModel& model, SettingsWindowOptions options, QWidget* owner)
{
    // The model, options and owner count only on the call that creates the window; later calls
    // just bring the existing one forward. With an owner the window is only hidden on close and
    // then reused.
    if (!sharedWindow) {
        sharedWindow = new SettingsWindow(model, std::move(options), owner);
        if (!owner)
            sharedWindow->setAttribute(Qt::WA_DeleteOnClose);
        // It opens over the window it was asked from, centred on it.
        if (owner && owner->isVisible())
            sharedWindow->move(owner->frameGeometry().center() - sharedWindow->rect().center());
    }
    sharedWindow->show();
    sharedWindow->raise();
    sharedWindow->activateWindow();
    return sharedWindow;
}

SettingsWindow* SettingsWindow::shared()
{
    return sharedWindow;
}

QWidget* SettingsWindow::makeSidebar()
{
    auto* sidebar = new Sidebar(this);
    sidebar->setFixedWidth(170);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(10, 44, 10, 10);
    layout->setSpacing(2);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const SettingsPage page = pages[i];
        auto* row = new SidebarRow(page, sidebar);
        // setChecked does not emit clicked, so buildPage can check a row without coming back here.
        connect(row, &QAbstractButton::clicked, this, [this, page] { choosePage(page); });
        layout->addWidget(row);
        m_rows[i] = row;
    }
    layout->addStretch(1);
    return sidebar;
}

QAbstractButton* SettingsWindow::sidebarButton(SettingsPage page) const
{
    return m_rows[std::size_t(caseIndex(page))];
}

void SettingsWindow::choosePage(SettingsPage page)
{
    storeSettingsPage(page);
    // A page already on screen keeps its state, but after a close m_pageWidget is null and even
    // the same page is built again.
    if (page == m_page && m_pageWidget)
        return;
    m_page = page;
    buildPage();
}

void SettingsWindow::buildPage()
{
    m_rows[std::size_t(caseIndex(m_page))]->setChecked(true);

    QWidget* page = nullptr;
    switch (m_page) {
    case SettingsPage::plugins:
        // Without a plugin host an empty widget takes the page's place, so m_pageWidget is still
        // set.
        if (PluginHost* host = PluginHost::of(m_model))
            page = new PluginsPage(*host, m_options.plugins);
        else
            page = new QWidget;
        break;
    case SettingsPage::streaming:
        page = new StreamingPage(m_model.live());
        break;
    case SettingsPage::sync:
        page = new SyncPage(m_model);
        break;
    }
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(22, 40, 22, 22);
    layout->addWidget(page);
    // Deleting the taken content also deletes the old page inside it. takeWidget returns null on
    // the first build and after a close, and deleting null does nothing.
    delete m_pageArea->takeWidget();
    m_pageArea->setWidget(content);
    m_pageWidget = page;
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window, and
    // leave the page as it is.
    if (event->spontaneous())
        return;
    const SettingsPage stored = storedSettingsPage();
    if (!m_pageWidget || stored != m_page) {
        m_page = stored;
        buildPage();
    }
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // The page's own state goes with the window.
    delete m_pageArea->takeWidget();
    // The page has just been deleted, and showEvent takes the null as its cue to build one.
    m_pageWidget = nullptr;
}

} // namespace olvo
