#include "app/window/RootWorkspaceView.h"

#include "app/window/ShortcutsSheet.h"
#include "app/window/StatusBanner.h"
#include "app/window/WorkspaceBar.h"
#include "streaming/session/LiveController.h"
#include "app/window/Workspaces.h"
#include "engine/Theme.h"
#include "studio/StudioModel.h"

#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace olvo {

namespace {

// A picture of the workspace being left, fading out over the one shown.
class FadingPicture : public QWidget {
public:
    FadingPicture(const QPixmap& picture, QWidget* parent)
        : QWidget(parent)
        , m_picture(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* fade = new QVariantAnimation(this);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(RootWorkspaceView::crossFadeMs);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_opacity = value.toReal();
            update();
        });
        connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        fade->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1;
};

} // namespace

RootWorkspaceView::RootWorkspaceView(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("rootWorkspaceView"));
    // A click anywhere outside a text field takes the focus there, so that
    // the project name being edited is committed.
    setFocusPolicy(Qt::ClickFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new WorkspaceBar(m_model, this);
    column->addWidget(m_bar);
    // The Live button's dot: a stream's recording runs while the editor shows.
    m_bar->setRecording(m_model.live().isRecording());
    connect(&m_model.live(), &LiveController::isRecordingChanged, m_bar, &WorkspaceBar::setRecording);

    m_host = new QWidget(this);
    m_stack = new QStackedLayout(m_host);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_studio = makeStudioWorkspace(m_model, m_host);
    m_live = makeLiveWorkspace(m_model, m_host);
    m_stack->addWidget(m_studio);
    m_stack->addWidget(m_live);
    column->addWidget(m_host, 1);

    m_banner = new StatusBanner(m_model, this);

    connect(m_bar, &WorkspaceBar::workspaceRequested, this, [this](Workspace workspace) {
        m_crossFadeNext = true;
        m_model.setWorkspace(workspace);
        m_crossFadeNext = false;
    });
    connect(&m_model, &StudioModel::workspaceChanged, this, [this] { showSelectedWorkspace(m_crossFadeNext); });
    connect(&m_model, &StudioModel::showsShortcutsChanged, this, &RootWorkspaceView::updateSheet);
    showSelectedWorkspace(false);
    updateSheet();
}

QWidget* RootWorkspaceView::shownWorkspace() const
{
    return m_stack->currentWidget();
}

void RootWorkspaceView::showSelectedWorkspace(bool crossFade)
{
    QWidget* selected = m_model.workspace() == Workspace::live ? m_live : m_studio;
    QWidget* previous = m_stack->currentWidget();
    if (selected == previous)
        return;
    if (crossFade && previous && isVisible())
        crossFadeFrom(previous);
    m_stack->setCurrentWidget(selected);
    m_banner->raise();
}

void RootWorkspaceView::crossFadeFrom(QWidget* previous)
{
    auto* picture = new FadingPicture(previous->grab(), m_host);
    picture->setGeometry(previous->geometry());
    picture->show();
    picture->raise();
}

void RootWorkspaceView::updateSheet()
{
    if (m_model.showsShortcuts()) {
        if (m_sheet)
            return;
        m_sheet = new ShortcutsSheet(this);
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
        // However the sheet goes away, the model hears of it.
        connect(m_sheet, &QDialog::finished, this, [this] {
            m_sheet = nullptr;
            m_model.setShowsShortcuts(false);
        });
        m_sheet->open();
    } else if (m_sheet) {
        ShortcutsSheet* sheet = m_sheet;
        m_sheet = nullptr;
        sheet->close();
    }
}

void RootWorkspaceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_banner->reposition();
}

void RootWorkspaceView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::black());
}

} // namespace olvo
