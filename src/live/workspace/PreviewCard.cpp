/*
 * Shows one preview and keeps what lies over it in step with the stream controller. The
 * constructor stacks picture, border, camera messages and badge as child widgets and connects the
 * controller's signals. State changes lead to refresh(), which reads the controller afresh and
 * decides what shows; the clock signals take a shorter path that updates the badge alone.
 * refresh() also creates and removes the canvas editor as the preview starts and stops, then calls
 * placeOverlays() to restore positions and stacking order.
 */
#include "live/workspace/PreviewCard.h"

#include "engine/Theme.h"
#include "streaming/session/LiveController.h"
#include "live/sheets/SceneCanvasEditor.h"
#include "live/workspace/LivePreviewView.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace olvo {

namespace {

// The border of the card, drawn inside its edge; it takes no clicks.
class CardBorder : public QWidget {
public:
    explicit CardBorder(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Writing this field repaints nothing: the writer has to call update() afterwards, as
    // setBorderOpacity() does.
    double opacity = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (opacity <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withAlpha(Theme::accent(), opacity), 1));
        painter.setBrush(Qt::NoBrush);
        const double r = LivePreviewView::cornerRadius;
        // The pen straddles its path, so the inset of half its width keeps the whole stroke inside
        // the widget instead of clipping the outer half.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};

// A small turning arc: the camera is on its way.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 30° make one turn, so at 80 ms a step the arc goes round in 0.96 s.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts in sixteenths of a degree and counter-clockwise, hence the factor 16
        // and the minus sign, which turns the arc clockwise. The inset of 2 leaves room for the
        // pen: the stroke covers 1 to 15 of the 16.
        painter.drawArc(QRectF(2, 2, 12, 12), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// The phase badge: "CONNECTING…" in amber, or the accent dot with "LIVE"
// and the running time, or with "REC" and the recording's length while a
// recording runs on after its stream, on a dark capsule.
class PhaseBadge : public QWidget {
public:
    explicit PhaseBadge(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void showPhase(const LiveController& live)
    {
        const LiveController::Phase phase = live.phase();
        // Decides the dot, the text colour and the extra width, so it has to be set before the
        // resize below.
        m_live = phase == LiveController::Phase::live || live.isRecordingWithoutStream();
        if (phase == LiveController::Phase::connecting)
            text = QStringLiteral("CONNECTING…");
        else if (phase == LiveController::Phase::live)
            text = QStringLiteral("LIVE ") + formatClock(live.elapsed());
        else if (live.isRecordingWithoutStream())
            text = QStringLiteral("REC ") + formatClock(live.recordingFigures().elapsed);
        else
            text.clear();
        const QFont font = monospacedFont(10, QFont::DemiBold);
        const int textWidth = QFontMetrics(font).horizontalAdvance(text);
        // Padding of 8 at each end, plus 11 for the dot and its gap. A text 50 wide gives 77 with
        // the dot and 66 without; paintEvent() starts the text at 19 or 8 to match and uses the
        // same font, so the two must change together.
        resize(8 + (m_live ? 6 + 5 : 0) + textWidth + 8, 4 + QFontMetrics(font).height() + 4);
        setVisible(!text.isEmpty());
        update();
    }

    QString text;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.55 * 255)));
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        double x = 8;
        if (m_live) {
            painter.setBrush(Theme::accent());
            painter.drawEllipse(QRectF(x, height() / 2.0 - 3, 6, 6));
            x += 6 + 5;
        }
        painter.setFont(monospacedFont(10, QFont::DemiBold));
        painter.setPen(m_live ? Theme::white() : Theme::amber());
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }

private:
    bool m_live = false;
};

QWidget* makeAccessCard(QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("cameraAccessCard"));
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    auto* symbol = new QLabel(card);
    symbol->setPixmap(symbolPixmap(QStringLiteral("video.slash"), 26, Theme::secondaryText(), card->devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    for (auto* label : {makeTextLabel(QStringLiteral("Camera or microphone access is off"), studioFont(13, QFont::DemiBold),
                                      Theme::white(), card),
                        makeTextLabel(QStringLiteral("Olvo needs both to go live."), studioFont(11),
                                      Theme::secondaryText(), card)}) {
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    card->adjustSize();
    return card;
}

} // namespace

PreviewCard::PreviewCard(LiveFormat format, LiveController& live, SceneEngine& scenes,
                         std::function<void(const QUuid&)> onOpenProperties, QWidget* parent)
    : QWidget(parent)
    , m_format(format)
    , m_live(live)
    , m_scenes(scenes)
    , m_onOpenProperties(std::move(onOpenProperties))
{
    setObjectName(format == LiveFormat::horizontal ? QStringLiteral("horizontalPreview")
                                                   : QStringLiteral("verticalPreview"));
    m_view = new LivePreviewView(this);
    m_border = new CardBorder(this);

    m_accessCard = makeAccessCard(this);
    m_starting = new QWidget(this);
    m_starting->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* starting = new QVBoxLayout(m_starting);
    starting->setContentsMargins(0, 0, 0, 0);
    starting->setSpacing(8);
    starting->addWidget(new Spinner(m_starting), 0, Qt::AlignHCenter);
    m_startingText = makeTextLabel(QString(), studioFont(11), Theme::secondaryText(), m_starting);
    m_startingText->setAlignment(Qt::AlignCenter);
    starting->addWidget(m_startingText);
    m_badge = new PhaseBadge(this);

    connect(&live, &LiveController::isPreviewingChanged, this, &PreviewCard::refresh);
    connect(&live, &LiveController::isAuthorizedChanged, this, &PreviewCard::refresh);
    connect(&live, &LiveController::phaseChanged, this, &PreviewCard::refresh);
    // The clock signals need only a new badge text, so they skip the editor and camera state that
    // refresh() works out.
    const auto showBadge = [this] {
        if (m_primary)
            static_cast<PhaseBadge*>(m_badge)->showPhase(m_live);
        placeOverlays();
    };
    connect(&live, &LiveController::elapsedChanged, this, showBadge);
    connect(&live, &LiveController::recordingFiguresChanged, this, showBadge);
    connect(&live, &LiveController::isRecordingChanged, this, &PreviewCard::refresh);
    refresh();
}

void PreviewCard::setMixer(std::shared_ptr<MediaMixer> mixer)
{
    m_view->setMixer(std::move(mixer));
}

void PreviewCard::setBorderOpacity(double opacity)
{
    m_borderOpacity = opacity;
    static_cast<CardBorder*>(m_border)->opacity = opacity;
    m_border->update();
}

void PreviewCard::setPrimary(bool primary)
{
    if (m_primary == primary)
        return;
    m_primary = primary;
    refresh();
}

void PreviewCard::setHasRequestedCamera(bool requested)
{
    if (m_hasRequestedCamera == requested)
        return;
    m_hasRequestedCamera = requested;
    refresh();
}

QString PreviewCard::cameraStateText() const
{
    if (!m_primary)
        return {};
    // isVisibleTo() asks whether the part would show if the card did, so the answer also holds
    // while the card itself is hidden.
    if (m_accessCard->isVisibleTo(this))
        return QStringLiteral("Camera or microphone access is off");
    if (m_starting->isVisibleTo(this))
        return m_startingText->text();
    return {};
}

QString PreviewCard::badgeText() const
{
    return m_badge->isVisibleTo(this) ? static_cast<PhaseBadge*>(m_badge)->text : QString();
}

void PreviewCard::refresh()
{
    // The canvas editor lies over the picture only while the preview runs:
    // without it the sources cannot be moved.
    const bool previewing = m_live.isPreviewing();
    // The pointer doubles as the flag for an existing editor, so repeated calls with an unchanged
    // preview state neither build a second one nor remove it twice.
    if (previewing && !m_editor) {
        m_editor = new SceneCanvasEditor(m_scenes, m_format, m_onOpenProperties, this);
        // The card may already have its final size, with no resize event to follow, and Qt does
        // not show a child added to a visible parent by itself.
        m_editor->setGeometry(rect());
        m_editor->show();
    } else if (!previewing && m_editor) {
        // Later: the change may arrive while the editor handles an event.
        m_editor->hide();
        m_editor->deleteLater();
        // Cleared at once although the object lives on until the event loop deletes it:
        // resizeEvent() no longer touches it, and a preview that restarts before then gets a new
        // editor.
        m_editor = nullptr;
    }

    // Missing authorization counts as a refusal only once the camera has been requested. Before
    // that, the same state shows the starting column with its "Camera starts when you open Live".
    const bool refused = m_hasRequestedCamera && !m_live.isAuthorized() && !previewing;
    m_accessCard->setVisible(m_primary && refused);
    m_starting->setVisible(m_primary && !refused && !previewing);
    m_startingText->setText(m_hasRequestedCamera ? QStringLiteral("Starting camera…")
                                                 : QStringLiteral("Camera starts when you open Live"));
    // A hidden badge may keep an old text, which is why badgeText() checks visibility first.
    if (m_primary)
        static_cast<PhaseBadge*>(m_badge)->showPhase(m_live);
    else
        m_badge->hide();
    placeOverlays();
}

void PreviewCard::resizeEvent(QResizeEvent*)
{
    m_view->setGeometry(rect());
    if (m_editor)
        m_editor->setGeometry(rect());
    m_border->setGeometry(rect());
    placeOverlays();
}

void PreviewCard::placeOverlays()
{
    const auto centre = [this](QWidget* widget) {
        // Asked for anew on each call because the starting text changes. In a card of 400 × 300 a
        // widget of 200 × 100 lands at (100, 100); one larger than the card gets a negative origin
        // and is cut at both sides.
        const QSize size = widget->sizeHint().expandedTo(widget->minimumSizeHint());
        widget->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    };
    centre(m_accessCard);
    centre(m_starting);
    m_badge->move(10, 10);
    // Chrome above the picture and the editor.
    m_border->raise();
    // Each raise() puts its widget on top, so the order of calls is the stacking order and the
    // badge ends highest. A new editor starts above all its siblings, so refresh() must come
    // through here after creating one.
    m_accessCard->raise();
    m_starting->raise();
    m_badge->raise();
}

} // namespace olvo
