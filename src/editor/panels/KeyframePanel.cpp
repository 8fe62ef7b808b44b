/*
 * Lets the user add, remove, visit, ease and clear the keyframes of the selected clip, text or
 * sticker. The panel keeps no keyframes of its own: refreshContent reads the store and the
 * playhead, and the buttons send their edits and seeks back to the store. Two clocks are in use:
 * selectedItemKeyframeTimes and the playhead are on the timeline, while the keyframes inside an
 * item count from the item's start, so code that touches them subtracts selectedItemStart first.
 * The searches expect the times in ascending order.
 */
#include "editor/panels/KeyframePanel.h"

#include "document/EditorStore.h"
#include "document/ItemKeyframes.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace olvo {

namespace {

// Keyframe navigation skips keyframes this close to the playhead.
constexpr double kNavigationTolerance = 0.01;
// The change list's keyframe at the playhead may lie this far after it.
constexpr double kSegmentTolerance = 0.01;
// The easing chips work on a keyframe within this distance.
constexpr double kEasingTolerance = 0.05;
// Values closer than this do not change.
constexpr double kChangeTolerance = 0.005;

// A symbol and a title on a rounded rectangle: accent to add, raised to
// remove.
class KeyframeHereButton : public QAbstractButton {
public:
    explicit KeyframeHereButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Without focus on click, the keyboard focus stays where it was.
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Sets the first text as well; until this call the button has none.
        setOnKeyframe(false);
    }

    void setOnKeyframe(bool onKeyframe)
    {
        m_onKeyframe = onKeyframe;
        setText(onKeyframe ? QStringLiteral("Remove keyframe here") : QStringLiteral("Add keyframe here"));
        update();
    }

    QSize sizeHint() const override { return {200, 28}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QString symbol = m_onKeyframe ? QStringLiteral("diamond.fill") : QStringLiteral("plus.diamond");
        paintPanelButton(painter, rect(), symbol, text(),
                         {m_onKeyframe ? Theme::raised() : Theme::accent(), Theme::white(), 10,
                          studioFont(10, QFont::DemiBold), 12, 8},
                         devicePixelRatioF());
    }

private:
    bool m_onKeyframe = false;
};

// A round chevron that is white when it leads somewhere.
class NavigationButton : public QAbstractButton {
public:
    NavigationButton(const QString& symbol, const QString& name, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        setAccessibleName(name);
        setToolTip(name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(22, 22);
    }

    void setLeads(bool leads)
    {
        // This changes the colour alone. The button stays clickable, and a click that leads
        // nowhere ends in goPrevious or goNext without a seek.
        m_leads = leads;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = m_leads ? Theme::white() : Theme::secondaryText();
        painter.setPen(QPen(colour, 1.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
        // The symbol is 10 wide in a button of 22, so it starts at 6 and sits in the middle of the
        // ring.
        painter.drawPixmap((width() - 10) / 2, (height() - 10) / 2,
                           symbolPixmap(m_symbol, 10, colour, devicePixelRatioF()));
    }

private:
    QString m_symbol;
    bool m_leads = false;
};

QString percent(double value)
{
    // Rounds to the nearest whole percent, halves away from zero: 0.256 gives 26%.
    return QString::number(std::llround(value * 100)) + QLatin1Char('%');
}

QString degrees(double radians)
{
    return QString::number(std::llround(radians * 180 / std::numbers::pi)) + QStringLiteral("°");
}

QString signedHundredths(double value)
{
    // The sign is written for positive values too, since these adjustments go both ways from
    // neutral: 0.12 gives +12 and −0.15 gives -15.
    return QString::asprintf("%+.0f", value * 100);
}

// The item the panel works on: a clip (with its transform), or the transform
// of a text or sticker.
struct Item {
    // Empty for a text or sticker, which tells the readers below that there are no colour or
    // volume values to look at.
    std::optional<VideoClip> clip;
    Transform transform;
};

std::optional<Item> selectedItem(const EditorStore& store)
{
    // The clip is tried first, so that its colour and volume come along with its transform. The
    // result holds copies; edits have to go through the store.
    if (std::optional<VideoClip> clip = store.selectedClip())
        return Item{clip, clip->transform};
    if (std::optional<Transform> transform = store.selectedTransform())
        return Item{std::nullopt, *transform};
    return std::nullopt;
}

QList<double> relativeTimes(const EditorStore& store, double start)
{
    QList<double> times = store.selectedItemKeyframeTimes();
    // For an item that starts at 10 s, a keyframe at 12.5 s on the timeline becomes 2.5, the form
    // in which its properties store it.
    for (double& time : times)
        time -= start;
    return times;
}

template <typename Property>
void setEasingNear(Property& property, double time, Easing easing)
{
    for (auto& keyframe : property.keyframes) {
        // Keyframes are matched by distance because times computed in doubles seldom compare
        // equal. If several lie within the tolerance, they all get the easing.
        if (std::fabs(keyframe.time - time) < kEasingTolerance)
            keyframe.easing = easing;
    }
}

} // namespace

KeyframePanel::KeyframePanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store,
                {QStringLiteral("Select a clip, text or sticker to animate it"), QStringLiteral("diamond"), 176}, true,
                parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 10, 0, 10);

    auto* add = new QVBoxLayout;
    add->setContentsMargins(16, 0, 16, 0);
    add->setSpacing(6);
    auto* addButton = new KeyframeHereButton(this);
    // The member has the base type because the button's class is local to this source;
    // refreshContent casts it back.
    m_add = addButton;
    connect(m_add, &QAbstractButton::clicked, this, &KeyframePanel::toggleHere);
    add->addWidget(m_add);
    m_caption = makeTextLabel(longCaption(), studioFont(11), Theme::secondaryText(), this);
    m_caption->setWordWrap(true);
    m_caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    add->addWidget(m_caption);
    column->addLayout(add);

    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(18);
    navigation->addStretch(1);
    m_previous = new NavigationButton(QStringLiteral("chevron.left.circle"), QStringLiteral("Previous keyframe"), this);
    connect(m_previous, &QAbstractButton::clicked, this, &KeyframePanel::goPrevious);
    navigation->addWidget(m_previous);
    m_count = makeTextLabel(QString(), studioFont(13, QFont::Medium), Theme::secondaryText(), this);
    m_count->setAlignment(Qt::AlignCenter);
    // A minimum width keeps the two arrows from shifting as the count's text changes length.
    m_count->setMinimumWidth(110);
    navigation->addWidget(m_count);
    m_next = new NavigationButton(QStringLiteral("chevron.right.circle"), QStringLiteral("Next keyframe"), this);
    connect(m_next, &QAbstractButton::clicked, this, &KeyframePanel::goNext);
    navigation->addWidget(m_next);
    navigation->addStretch(1);
    column->addLayout(navigation);

    m_changeList = new QWidget(this);
    auto* changes = new QVBoxLayout(m_changeList);
    changes->setContentsMargins(16, 0, 16, 0);
    changes->setSpacing(6);
    // The heading must stay the first item of this layout: showChanges removes whatever comes
    // after it.
    changes->addWidget(
        makeTextLabel(QStringLiteral("ANIMATING HERE"), monospacedFont(10, QFont::Bold), Theme::secondaryText(), this));
    column->addWidget(m_changeList);

    QList<PanelChoice> easings;
    for (const char* label : {"Linear", "Ease in", "Ease out", "Smooth", "Hold"})
        easings.append({QString::fromLatin1(label), {}});
    m_easings = new PanelChipRow(easings, std::nullopt, [this](int index) {
        // A chip's index is used as a position in the cases of Easing, and refreshContent uses the
        // enum's value as a chip index. Labels, cases and enum values therefore have to keep the
        // same order.
        setEasing(allCases<Easing>()[std::size_t(index)]);
    }, this);
    column->addWidget(m_easings);
    m_clear = new PanelActionButton(QStringLiteral("Clear all keyframes"), QStringLiteral("trash"), true,
                                    [this] { clearAll(); }, this);
    column->addWidget(m_clear);
    refresh();
}

const QString& KeyframePanel::longCaption()
{
    static const QString text = QStringLiteral(
        "Captures position, size, rotation, opacity, colour, sharpness and volume at once. Then move the playhead and "
        "change anything — it animates there automatically.");
    return text;
}

const QString& KeyframePanel::shortCaption()
{
    static const QString text =
        QStringLiteral("Move the playhead and change anything — a keyframe is added there automatically.");
    return text;
}

QString KeyframePanel::countText(qsizetype count)
{
    if (count == 0)
        return QStringLiteral("No keyframes");
    return QString::number(count) + (count == 1 ? QStringLiteral(" keyframe") : QStringLiteral(" keyframes"));
}

bool KeyframePanel::hasSubject() const
{
    return m_store.hasSelectedTransform();
}

bool KeyframePanel::previousLeadsSomewhere() const
{
    const double p = m_store.playhead();
    for (double time : m_store.selectedItemKeyframeTimes())
        if (time < p - kNavigationTolerance)
            return true;
    return false;
}

bool KeyframePanel::nextLeadsSomewhere() const
{
    const double p = m_store.playhead();
    for (double time : m_store.selectedItemKeyframeTimes())
        if (time > p + kNavigationTolerance)
            return true;
    return false;
}

// Finds the pair of keyframe times around the playhead and compares the item's properties at both
// ends. The result is empty without a selected item, with fewer than two keyframe times, or at and
// after the last one, where nothing follows to animate towards.
QList<KeyframePanel::ChangeRow> KeyframePanel::changeRows() const
{
    const std::optional<double> start = m_store.selectedItemStart();
    const std::optional<Item> item = selectedItem(m_store);
    if (!start || !item)
        return {};
    const QList<double> times = relativeTimes(m_store, *start);
    if (times.size() < 2)
        return {};
    const double q = m_store.playhead() - *start;
    // Starting from the first time makes a playhead before it show the first stretch. Otherwise
    // the last time not after the playhead wins: with keyframes at 0, 1 and 3 and the playhead at
    // 1.5, from is 1 and to becomes 3.
    double from = times.front();
    for (double time : times)
        if (time <= q + kSegmentTolerance)
            from = time;
    std::optional<double> to;
    for (double time : times) {
        // The margin skips times that nearly coincide with from, which would otherwise give a
        // stretch of almost no length.
        if (time > from + kSegmentTolerance) {
            to = time;
            break;
        }
    }
    if (!to)
        return {};

    QList<ChangeRow> rows;
    const Transform& transform = item->transform;
    const Point a = transform.position.value(from);
    const Point b = transform.position.value(*to);
    // Position is judged by the distance moved across both axes and gets a word instead of
    // numbers.
    if (std::hypot(b.x - a.x, b.y - a.y) > kChangeTolerance)
        rows.append({QStringLiteral("Position"), QStringLiteral("·"), QStringLiteral("moved")});
    // Adds a row when the values at the two ends differ enough. The tolerance is half a percent
    // for a fraction: a scale going from 1 to 1.006 is listed as 100% → 101%, one going to 1.004
    // is not. unit scales the difference alone, while write receives the raw values.
    const auto number = [&](const QString& title, const AnimatedNumber& property, QString (*write)(double),
                            double unit = 1) {
        const double x = property.value(from);
        const double y = property.value(*to);
        if (std::fabs(y - x) * unit > kChangeTolerance)
            rows.append({title, write(x), write(y)});
    };
    number(QStringLiteral("Scale"), transform.scale, &percent);
    // The factor turns the difference into degrees before it is compared. A turn of 0.001 radians
    // is about 0.057°, so it is listed, though the bare number would fall below the tolerance.
    number(QStringLiteral("Rotation"), transform.rotation, &degrees, 180 / std::numbers::pi);
    number(QStringLiteral("Opacity"), transform.opacity, &percent);
    if (const std::optional<VideoClip>& clip = item->clip) {
        number(QStringLiteral("Brightness"), clip->color.brightness, &signedHundredths);
        number(QStringLiteral("Contrast"), clip->color.contrast, &signedHundredths);
        number(QStringLiteral("Saturation"), clip->color.saturation, &signedHundredths);
        number(QStringLiteral("Temperature"), clip->color.temperature, &signedHundredths);
        number(QStringLiteral("Vignette"), clip->color.vignette, &percent);
        number(QStringLiteral("Fade"), clip->color.fade, &percent);
        number(QStringLiteral("Sharpen"), clip->color.sharpness, &percent);
        number(QStringLiteral("Volume"), clip->volume, &percent);
    }
    return rows;
}

// Picks the keyframe that the easing chips show and change, as a time from the item's start. It is
// the last one at or before the playhead, with 0.05 s of grace: with keyframes at 0 and 2, a
// playhead at 1.96 already picks 2. Before the first keyframe it picks the first, so the result is
// empty only without an item or keyframes.
std::optional<double> KeyframePanel::easingKeyframeTime() const
{
    const std::optional<double> start = m_store.selectedItemStart();
    if (!start)
        return std::nullopt;
    const QList<double> times = relativeTimes(m_store, *start);
    if (times.isEmpty())
        return std::nullopt;
    const double q = m_store.playhead() - *start;
    double k = times.front();
    for (double time : times)
        if (time <= q + kEasingTolerance)
            k = time;
    return k;
}

// Reads the easing from the first number property that has a keyframe near the chosen time.
// setEasing gives one easing to the keyframes of every property it visits there, so one of them
// can speak for the rest.
std::optional<Easing> KeyframePanel::shownEasing() const
{
    const std::optional<double> k = easingKeyframeTime();
    const std::optional<Item> item = selectedItem(m_store);
    if (!k || !item)
        return std::nullopt;
    std::optional<Easing> found;
    const auto look = [&](const AnimatedNumber& property) {
        // The visit cannot be stopped from here, so later properties are passed over once an
        // answer is found.
        if (found)
            return;
        for (const Keyframe<double>& keyframe : property.keyframes) {
            if (std::fabs(keyframe.time - *k) < kEasingTolerance) {
                found = keyframe.easing;
                return;
            }
        }
    };
    if (item->clip)
        forEachClipNumber(*item->clip, look);
    else
        look(item->transform.scale);
    return found;
}

void KeyframePanel::refreshContent()
{
    const QList<double> times = m_store.selectedItemKeyframeTimes();
    static_cast<KeyframeHereButton*>(m_add)->setOnKeyframe(m_store.playheadIsOnKeyframe());
    // The long caption explains what a keyframe captures until the item has its first one.
    m_caption->setText(times.isEmpty() ? longCaption() : shortCaption());
    m_count->setText(countText(times.size()));
    static_cast<NavigationButton*>(m_previous)->setLeads(previousLeadsSomewhere());
    static_cast<NavigationButton*>(m_next)->setLeads(nextLeadsSomewhere());
    showChanges(changeRows());
    m_easings->setVisible(!times.isEmpty());
    m_clear->setVisible(!times.isEmpty());
    const std::optional<Easing> easing = shownEasing();
    // With no easing found, the chips show no selection.
    m_easings->setSelected(easing ? std::optional<int>(static_cast<int>(*easing)) : std::nullopt);
}

void KeyframePanel::showChanges(const QList<ChangeRow>& rows)
{
    m_changeList->setVisible(!rows.isEmpty());
    // Visibility is set before this return, and equal rows keep their widgets. Moving the playhead
    // within a stretch thus does not rebuild the list.
    if (rows == m_shownRows)
        return;
    m_shownRows = rows;
    auto* layout = static_cast<QVBoxLayout*>(m_changeList->layout());
    // The heading stays; the rows are made again.
    while (layout->count() > 1) {
        // takeAt hands over the layout item but does not delete the widget in it, so both are
        // deleted here, the widget first because it is reached through the item. The index stays 1
        // since later rows move up.
        QLayoutItem* item = layout->takeAt(1);
        delete item->widget();
        delete item;
    }
    for (const ChangeRow& row : rows) {
        auto* line = new QWidget(m_changeList);
        // The title as object name lets a row's widget be found among the children.
        line->setObjectName(row.title);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->addWidget(makeTextLabel(row.title, studioFont(13, QFont::Medium), Theme::white(), line));
        lineLayout->addStretch(1);
        lineLayout->addWidget(
            makeTextLabel(row.from + QStringLiteral(" → ") + row.to, monospacedFont(12), Theme::accent(), line));
        layout->addWidget(line);
    }
}

void KeyframePanel::toggleHere()
{
    const std::optional<double> start = m_store.selectedItemStart();
    if (!start)
        return;
    // The first argument is the same test that sets the button's wording, read afresh at the
    // click. The time is given from the item's start.
    m_store.toggleItemKeyframes(m_store.playheadIsOnKeyframe(), m_store.playhead() - *start);
}

void KeyframePanel::goPrevious()
{
    const QList<double> times = m_store.selectedItemKeyframeTimes();
    const double p = m_store.playhead();
    // Going backwards makes the first match the nearest one. With keyframes at 0, 2 and 5 and the
    // playhead at 2.005, both 5 and 2 fail the test and the playhead goes to 0. The list is held
    // in a variable so that both iterators belong to the same one.
    for (auto it = times.crbegin(); it != times.crend(); ++it) {
        if (*it < p - kNavigationTolerance) {
            m_store.seek(*it);
            return;
        }
    }
}

void KeyframePanel::goNext()
{
    const double p = m_store.playhead();
    for (double time : m_store.selectedItemKeyframeTimes()) {
        // In ascending order the first time past the margin is the nearest. After the last
        // keyframe there is none, and the playhead stays.
        if (time > p + kNavigationTolerance) {
            m_store.seek(time);
            return;
        }
    }
}

void KeyframePanel::setEasing(Easing easing)
{
    // The time comes from the same method as the highlighted chip, so the edit reaches the
    // keyframe whose easing is shown.
    const std::optional<double> k = easingKeyframeTime();
    if (!k)
        return;
    const double time = *k;
    // The parameter is generic because the visitors pass number and point properties, which are
    // different types.
    const auto ease = [time, easing](auto& property) { setEasingNear(property, time, easing); };
    // A clip goes through its own visitor, which also reaches properties outside the transform; a
    // text or sticker has just the transform to change.
    if (m_store.selectedClip())
        m_store.updateSelectedClip(true, [&ease](VideoClip& clip) { forEachClipProperty(clip, ease); });
    else
        m_store.updateSelectedTransform([&ease](Transform& transform) { forEachTransformProperty(transform, ease); });
}

void KeyframePanel::clearAll()
{
    const std::optional<double> start = m_store.selectedItemStart();
    if (!start)
        return;
    // The playhead is taken from the item's start, as value expects. It may lie outside the item;
    // value is then asked for a time before or after its keyframes.
    const double t = m_store.playhead() - *start;
    // Each property keeps the value it has at the playhead.
    const auto settle = [t](auto& property) {
        // The value must be read before the keyframes are cleared, since it comes from them. An
        // opacity going linearly from 0 to 1 between 0 and 2 s, cleared at 1 s, stays at 0.5
        // instead of jumping to its old base.
        property.base = property.value(t);
        property.keyframes.clear();
    };
    if (m_store.selectedClip())
        m_store.updateSelectedClip(true, [&settle](VideoClip& clip) { forEachClipProperty(clip, settle); });
    else
        m_store.updateSelectedTransform([&settle](Transform& transform) { forEachTransformProperty(transform, settle); });
}

} // namespace olvo
