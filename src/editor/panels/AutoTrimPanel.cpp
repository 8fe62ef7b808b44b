/*
 * Runs the AI trim of the timeline and shows it as an intro, a progress row or the finished
 * analysis, the last as suggestions or as a script. An analysis runs in a coroutine that hands its
 * result to the editing store; the store's signals lead to a refresh, which derives what is shown
 * from the store's analysis and the panel's own status, failure and refusal. Changes to
 * suggestions go the same way, as an edited copy set on the store. Cuts are passed on only while
 * the analysis has the store's revision, and runs are numbered so that late reports of an ended
 * run are ignored.
 */
#include "editor/panels/AutoTrimPanel.h"

#include "analysis/AIEditor.h"
#include "analysis/CaptionGenerator.h"
#include "document/CutRanges.h"
#include "document/DocumentError.h"
#include "document/EditorStore.h"
#include "editor/panels/AutoTrimRows.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelChoices.h"
#include "editor/panels/ScriptView.h"
#include "editor/workspace/PaneChrome.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

const QString description = QStringLiteral(
    "Finds pauses, filler words and repeated takes in what you said \u2014 and with a language model on this "
    "computer, the bits a good editor would cut. Nothing changes until you apply.");
// Starts with a space because it is appended to the reason the model is unavailable.
const QString worksWithout = QStringLiteral(" Pauses, filler words, repeated takes and the script work without it.");
const QColor failureColour = QColor::fromRgbF(1.0f, 0.4f, 0.4f);

// The one slot all panels share. While it is empty, currentAnalyzer builds the usual analyser
// instead.
AutoTrimPanel::Analyzer& installedAnalyzer()
{
    static AutoTrimPanel::Analyzer analyzer;
    return analyzer;
}

QString listeningText(double fraction)
{
    // A fraction of 0.426 reads 43%; one outside 0…1 is held to 0% or 100%.
    return QStringLiteral("Listening to your timeline\u2026 %1%").arg(int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)));
}

// The timeline's words for an analysis: the editing store's when the open
// timeline sounds like the analysed one (from its cache when captions or an
// earlier analysis heard it already), with the share heard so far in the
// status; a transcription of the copy otherwise.
QCoro::Task<QList<TranscriptWord>> hearTimeline(QPointer<EditorStore> store, AutoTrimmer::Progress progress,
                                                Project project, TranscriptLanguage language,
                                                TranscriptionControl control)
{
    // Takes the place of the progress callback that came with the control, so that fractions
    // arrive as status texts in the panel.
    if (progress)
        control.progress = [progress](double fraction) { progress(listeningText(fraction)); };
    // The project is a copy taken when the analysis began, and the open one may have been edited
    // or replaced since. Equal signatures mean the store's transcript fits the copy too. The store
    // pointer is null when the editor has gone in the meantime.
    if (store && store->project().transcriptSignature() == project.transcriptSignature()) {
        QCoro::Task<QList<TranscriptWord>> heard = store->transcribeTimeline(language, std::move(control));
        co_return co_await std::move(heard);
    }
    QCoro::Task<QList<TranscriptWord>> heard =
        CaptionGenerator::transcriber()(std::move(project), language, std::move(control));
    co_return co_await std::move(heard);
}

// An installed analyser takes precedence. Otherwise the returned function holds the store through
// a QPointer, since an analysis can outlast the store, and gives the trimmer a transcriber that
// goes through hearTimeline.
AutoTrimPanel::Analyzer currentAnalyzer(QPointer<EditorStore> store)
{
    if (const AutoTrimPanel::Analyzer& analyzer = installedAnalyzer())
        return analyzer;
    return [store](Project project, TranscriptLanguage language, qint64 revision, AutoTrimmer::Progress progress) {
        AutoTrimmer::Options options;
        // The transcriber takes its own copy of `progress` here, before the original is moved into
        // the trimmer below, so both can report.
        options.transcriber = [store, progress](Project heard, TranscriptLanguage spoken,
                                                TranscriptionControl control) {
            return hearTimeline(store, progress, std::move(heard), spoken, std::move(control));
        };
        return AutoTrimmer::analyze(std::move(project), language, revision, std::move(progress), std::move(options));
    };
}

// A small turning arc while work goes on.
class ActivityIndicator : public QWidget {
public:
    explicit ActivityIndicator(QWidget* parent)
        : QWidget(parent)
        , m_timer(new QTimer(this))
    {
        setFixedSize(16, 16);
        m_timer->setInterval(80);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // Steps of 30° every 80 ms make a full turn in 12 ticks, just under a second.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the indicator is shown, so a hidden progress row causes no
    // repaints.
    void showEvent(QShowEvent*) override { m_timer->start(); }
    void hideEvent(QHideEvent*) override { m_timer->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the negated start
        // makes the arc turn clockwise, and 270 × 16 spans three quarters of the circle. The inset
        // of 2 keeps the pen's width inside the widget.
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer* m_timer;
    int m_angle = 0;
};

QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = makeTextLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

void dimWhenDisabled(QWidget* button, bool enabled)
{
    button->setEnabled(enabled);
    auto* effect = new QGraphicsOpacityEffect(button);
    effect->setOpacity(enabled ? 1.0 : 0.5);
    // The button takes ownership of the effect and deletes an earlier one, so repeated calls don't
    // pile effects up.
    button->setGraphicsEffect(effect);
}


} // namespace

const QString AutoTrimPanel::failureText =
    QStringLiteral("Couldn't analyse the audio. Check the language and try again.");
const QString AutoTrimPanel::staleApplyText =
    QStringLiteral("These cuts were found in an earlier timeline. Analyse again to apply cuts to this one.");

void AutoTrimPanel::setAnalyzer(Analyzer analyzer)
{
    installedAnalyzer() = std::move(analyzer);
}

// Does not depend on the language model: whether that answers only decides if the intro shows its
// note.
LibraryPane::AITrimAvailability AutoTrimPanel::tabAvailability()
{
    return {true, std::nullopt};
}

// Three cuts of 4.3 s together read "Apply 3 cuts · −4.3s", a single one "Apply 1 cut · …".
// Without a cut the title asks for a selection and `total` is not used.
QString AutoTrimPanel::applyTitle(qsizetype includedCount, double total)
{
    if (includedCount < 1)
        return QStringLiteral("Select cuts to apply");
    return QStringLiteral("Apply ") + QString::number(includedCount) + QStringLiteral(" cut")
        + (includedCount == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" \u00B7 \u2212")
        + QString::asprintf("%.1f", total) + u's';
}

// The time the included suggestions would take away. The ranges are normalised before they are
// added up, so time covered by two suggestions counts once: 1…3 and 2…4 give 3 s, not 4.
double AutoTrimPanel::cutTotal(const TranscriptAnalysis& analysis)
{
    QList<TimeRange> ranges;
    for (const TrimSuggestion& s : analysis.suggestions) {
        if (s.isIncluded)
            ranges.append({s.start, s.end - s.start});
    }
    double total = 0;
    for (const TimeRange& range : cutRanges(ranges))
        total += range.duration;
    return total;
}

AutoTrimPanel::AutoTrimPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {QStringLiteral("Add a clip with speech to trim it"), QStringLiteral("wand.and.rays"), {}},
                    true, parent)
    , m_language(CaptionGenerator::savedLanguage())
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(12);

    m_progressRow = new QWidget(this);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 24, 0, 24);
    progress->setSpacing(10);
    progress->addStretch(1);
    progress->addWidget(new ActivityIndicator(m_progressRow));
    m_statusText = makeTextLabel({}, studioFont(11), Theme::secondaryText(), m_progressRow);
    progress->addWidget(m_statusText);
    progress->addStretch(1);
    column->addWidget(m_progressRow);

    // Both parts have to exist before the first refresh below, because refreshContent uses their
    // widgets without checking them.
    buildIntro();
    buildAnalysisFrame();
    column->addWidget(m_intro);
    column->addWidget(m_analysisView);

    connect(&m_store, &EditorStore::transcriptAnalysisChanged, this, [this] {
        // Raised before the refresh, which compares it with the version the mode view was built
        // for and would otherwise take the view for current.
        ++m_analysisVersion;
        refresh();
    });
    connect(&m_store, &EditorStore::revisionChanged, this, &AutoTrimPanel::refresh);
    refresh();

    // Whether the language model answers, for the intro's note.
    auto check = [](QPointer<AutoTrimPanel> panel) -> QCoro::Task<> {
        co_await AutoTrimmer::AIEditor::refreshAvailability();
        // The panel may have been destroyed while the model was being asked.
        if (panel)
            panel->refresh();
    };
    // The panel goes in as an argument because the coroutine keeps its arguments; a capture would
    // end with the lambda when the constructor returns, while the coroutine may still be waiting.
    check(QPointer<AutoTrimPanel>(this));
}

// Builds the page shown before there is an analysis. The note and the failure start empty;
// refreshContent fills and hides them.
void AutoTrimPanel::buildIntro()
{
    m_intro = new QWidget(this);
    auto* intro = new QVBoxLayout(m_intro);
    intro->setContentsMargins(0, 0, 0, 0);
    intro->setSpacing(12);

    QLabel* text = wrappedLabel(description, studioFont(11), Theme::secondaryText(), m_intro);
    text->setAlignment(Qt::AlignCenter);
    text->setContentsMargins(10, 0, 10, 0);
    intro->addWidget(text);

    // The chips are listed in the order of the enumeration's cases, so a chip's index is also the
    // index of its language.
    m_languageChips = new PanelChipRow(choicesOf<TranscriptLanguage>(&CaptionGenerator::nativeName), indexOf(m_language),
                                       [this](int index) { setLanguage(allCases<TranscriptLanguage>()[size_t(index)]); },
                                       m_intro);
    intro->addWidget(m_languageChips);

    m_note = wrappedLabel({}, studioFont(10), Theme::yellow(), m_intro);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setContentsMargins(10, 0, 10, 0);
    intro->addWidget(m_note);

    m_introFailure = wrappedLabel({}, studioFont(11), failureColour, m_intro);
    m_introFailure->setAlignment(Qt::AlignCenter);
    intro->addWidget(m_introFailure);

    m_analyseButton = new PanelActionButton(QStringLiteral("Analyse timeline"), QStringLiteral("wand.and.rays"), false,
                                            [this] { analyse(); }, m_intro);
    intro->addWidget(m_analyseButton);
}

// Builds the parts of the analysis page that stay for the panel's lifetime. The column under the
// mode chips is left empty here; rebuildModeView puts the view of the current mode there.
void AutoTrimPanel::buildAnalysisFrame()
{
    m_analysisView = new QWidget(this);
    auto* view = new QVBoxLayout(m_analysisView);
    view->setContentsMargins(0, 0, 0, 0);
    view->setSpacing(12);

    m_purposeRow = new QWidget(m_analysisView);
    auto* purpose = new QHBoxLayout(m_purposeRow);
    purpose->setContentsMargins(10, 0, 10, 0);
    purpose->setSpacing(6);
    purpose->addWidget(makeSymbolLabel(QStringLiteral("sparkles"), Theme::accent(), 12, m_purposeRow), 0, Qt::AlignTop);
    m_purposeText = wrappedLabel({}, studioFont(11), Theme::white(), m_purposeRow);
    purpose->addWidget(m_purposeText, 1, Qt::AlignTop);
    view->addWidget(m_purposeRow);

    m_staleRow = new QWidget(m_analysisView);
    auto* staleColumn = new QVBoxLayout(m_staleRow);
    staleColumn->setContentsMargins(10, 0, 10, 0);
    staleColumn->setSpacing(4);
    auto* staleLine = new QHBoxLayout;
    staleLine->setSpacing(6);
    // The sentence wraps beside the button in a pane narrower than both.
    staleLine->addWidget(wrappedLabel(QStringLiteral("The timeline changed since this analysis."), studioFont(10),
                                      Theme::yellow(), m_staleRow),
                         1, Qt::AlignVCenter);
    m_analyseAgain = new RowButton(m_staleRow);
    QLabel* again = makeTextLabel(QStringLiteral("Analyse again"), studioFont(11, QFont::DemiBold), Theme::accent(),
                                  m_analyseAgain);
    // Lets clicks on the text pass through to the button beneath it.
    again->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_analyseAgain->row()->addWidget(again);
    connect(m_analyseAgain, &QAbstractButton::clicked, this, [this] { analyse(); });
    staleLine->addWidget(m_analyseAgain);
    staleColumn->addLayout(staleLine);
    // A failed "Analyse again" says so here, where the user looks.
    m_staleFailure = wrappedLabel({}, studioFont(11), failureColour, m_staleRow);
    staleColumn->addWidget(m_staleFailure);
    view->addWidget(m_staleRow);

    m_modeChips = new PanelChipRow(choicesOf<Mode>([](Mode mode) { return rawValue(mode); }), indexOf(m_mode),
                                   [this](int index) { setMode(allCases<Mode>()[size_t(index)]); }, m_analysisView);
    view->addWidget(m_modeChips);

    m_modeColumn = new QVBoxLayout;
    m_modeColumn->setContentsMargins(0, 0, 0, 0);
    view->addLayout(m_modeColumn);
}

// Asks for any clip on the main track, not for a selected one, because an analysis covers the
// whole timeline.
bool AutoTrimPanel::hasSubject() const
{
    return !m_store.project().videoClips.isEmpty();
}

// Any difference in revision counts, since every time in the analysis belongs to the timeline of
// its own revision. Without an analysis nothing is stale.
bool AutoTrimPanel::isStale() const
{
    const std::optional<TranscriptAnalysis>& analysis = m_store.transcriptAnalysis();
    return analysis && analysis->revision != m_store.revision();
}

// Narrower than isStale: the analysis dates from before the open project was loaded. With a
// project loaded at revision 10, an analysis of revision 8 is of an earlier project; one of
// revision 12 in a store at 15 is merely stale.
bool AutoTrimPanel::isOfEarlierProject() const
{
    const std::optional<TranscriptAnalysis>& analysis = m_store.transcriptAnalysis();
    return analysis && analysis->revision < m_store.loadedRevision();
}

void AutoTrimPanel::setMode(Mode mode)
{
    m_mode = mode;
    refresh();
}

// Saves the choice as well, so that the next panel, which reads the saved language, starts with
// it.
void AutoTrimPanel::setLanguage(TranscriptLanguage language)
{
    m_language = language;
    CaptionGenerator::saveLanguage(language);
    refresh();
}

void AutoTrimPanel::refreshContent()
{
    const std::optional<TranscriptAnalysis>& analysis = m_store.transcriptAnalysis();
    // A status is set exactly while a run is under way, so it alone decides between the progress
    // row and the other two pages.
    const bool working = m_status.has_value();
    m_progressRow->setVisible(working);
    m_statusText->setText(m_status.value_or(QString()));
    // An analysis already in the store is only hidden during a new run; if that run fails, it
    // comes back into view.
    m_intro->setVisible(!working && !analysis);
    m_analysisView->setVisible(!working && analysis.has_value());

    m_languageChips->setSelected(indexOf(m_language));
    const QString reason = AutoTrimmer::AIEditor::unavailableReason();
    m_note->setVisible(!reason.isEmpty());
    m_note->setText(reason + worksWithout);
    m_introFailure->setVisible(m_failure.has_value());
    m_introFailure->setText(m_failure.value_or(QString()));

    if (!analysis)
        return;
    const bool stale = isStale();
    m_purposeRow->setVisible(analysis->purpose && !analysis->purpose->isEmpty());
    m_purposeText->setText(analysis->purpose.value_or(QString()));
    m_staleRow->setVisible(stale);
    // A refused cut takes precedence over a failed analysis; analyse() clears both.
    const std::optional<QString> said = m_refusal ? m_refusal : m_failure;
    m_staleFailure->setVisible(stale && said.has_value());
    m_staleFailure->setText(said.value_or(QString()));
    m_modeChips->setSelected(indexOf(m_mode));

    // What the mode view depends on: the analysis, the timeline and the mode. Striking a word
    // changes only the first of the three.
    const auto wanted = std::make_tuple(m_analysisVersion, m_store.revision(), m_mode);
    // A click on a word of the script changes the analysis but not its
    // words: the script view shows it without building its chips again.
    const bool sameWordsShown = m_script && m_builtFor && std::get<1>(*m_builtFor) == std::get<1>(wanted)
        && std::get<2>(*m_builtFor) == std::get<2>(wanted) && m_script->showAnalysis(*analysis, stale);
    if (sameWordsShown) {
        // The script view has taken the new analysis in, so the key is brought up to date without
        // a rebuild.
        m_builtFor = wanted;
    } else if (m_builtFor != wanted) {
        rebuildModeView();
        m_builtFor = wanted;
    } else if (m_script) {
        // Reached when the key is unchanged and showAnalysis returned false, so there is nothing
        // to build.
        m_script->refreshCurrent();
    }
}

// Replaces the view under the mode chips with a new one for the current mode. The store must hold
// an analysis, which is read here without a check; refreshContent returns early when there is
// none.
void AutoTrimPanel::rebuildModeView()
{
    retireWidget(*m_modeColumn, m_modeView);
    // These point into the view just retired and must not outlive it. Those the new view has no
    // use for stay null, such as `m_apply` in script mode.
    m_groups.clear();
    m_nothing = nullptr;
    m_apply = nullptr;
    m_script = nullptr;

    const TranscriptAnalysis& analysis = *m_store.transcriptAnalysis();
    const bool stale = isStale();
    if (m_mode == Mode::script) {
        ScriptView::Actions actions;
        actions.seek = [this](double seconds) { seekTo(seconds); };
        actions.apply = [this](const QList<TimeRange>& ranges) { applyCuts(ranges); };
        m_script = new ScriptView(m_store, analysis, stale, std::move(actions), m_analysisView);
        m_modeView = m_script;
        m_modeColumn->addWidget(m_modeView);
        m_modeView->show();
        return;
    }

    m_modeView = new QWidget(m_analysisView);
    auto* column = new QVBoxLayout(m_modeView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_modeColumn->addWidget(m_modeView);
    // With nothing to cut there is no apply button either, just the sentence.
    if (analysis.suggestions.isEmpty()) {
        m_nothing = makeTextLabel(QStringLiteral("Nothing to trim \u2014 it's already tight."), studioFont(11),
                                  Theme::secondaryText(), m_modeView);
        m_nothing->setAlignment(Qt::AlignCenter);
        m_nothing->setContentsMargins(0, 12, 0, 12);
        column->addWidget(m_nothing);
        m_modeView->show();
        return;
    }
    SuggestionGroupView::Actions actions;
    actions.toggleGroup = [this](TrimSuggestion::Kind kind, bool all) { toggleGroup(kind, all); };
    actions.toggleSuggestion = [this](const TrimSuggestion& s) { toggleSuggestion(s); };
    actions.preview = [this](const TrimSuggestion& s) { preview(s); };
    // Groups follow the order of the kinds, not of time; within a group the suggestions keep the
    // order of the analysis. A kind without suggestions gets no group.
    for (const TrimSuggestion::Kind kind : allCases<TrimSuggestion::Kind>()) {
        QList<TrimSuggestion> group;
        for (const TrimSuggestion& s : analysis.suggestions) {
            if (s.kind == kind)
                group.append(s);
        }
        if (group.isEmpty())
            continue;
        auto* view = new SuggestionGroupView(kind, group, actions, m_modeView);
        m_groups << view;
        column->addWidget(view);
    }
    // Counts suggestions, while the total beside it counts time: two overlapping ones read as 2
    // cuts, but the time they share is added once.
    const qsizetype included = std::count_if(analysis.suggestions.begin(), analysis.suggestions.end(),
                                             [](const TrimSuggestion& s) { return s.isIncluded; });
    m_apply = new PanelActionButton(applyTitle(included, cutTotal(analysis)), QStringLiteral("scissors"), false,
                                    [this] { applySuggestions(); }, m_modeView);
    // A stale analysis can still be looked through, but not applied.
    dimWhenDisabled(m_apply, included > 0 && !stale);
    column->addWidget(m_apply);
    m_modeView->show();
}

// Sets the flag of every suggestion that `which` accepts. It works on a copy and hands that to the
// store in one go, so that the change is announced there and the panel redraws from the stored
// analysis.
void AutoTrimPanel::setIncluded(const std::function<bool(const TrimSuggestion&)>& which, bool included)
{
    std::optional<TranscriptAnalysis> analysis = m_store.transcriptAnalysis();
    if (!analysis)
        return;
    for (TrimSuggestion& s : analysis->suggestions) {
        if (which(s))
            s.isIncluded = included;
    }
    m_store.setTranscriptAnalysis(analysis);
}

// Found by id, as two suggestions could agree in everything else. The new state is the opposite of
// the one in the suggestion passed in.
void AutoTrimPanel::toggleSuggestion(const TrimSuggestion& suggestion)
{
    setIncluded([id = suggestion.id](const TrimSuggestion& s) { return s.id == id; }, !suggestion.isIncluded);
}

// A group that is only partly included becomes fully included; only a fully included one is
// cleared.
void AutoTrimPanel::toggleGroup(TrimSuggestion::Kind kind, bool allIncluded)
{
    setIncluded([kind](const TrimSuggestion& s) { return s.kind == kind; }, !allIncluded);
}

void AutoTrimPanel::preview(const TrimSuggestion& suggestion)
{
    // Starts half a second early so that the lead-in to the cut is heard. A cut at 0.3 s starts
    // from 0 instead of −0.2.
    const double time = suggestion.start - 0.5;
    seekTo(time > 0 ? time : 0);
}

void AutoTrimPanel::seekTo(double seconds)
{
    // Times of an earlier project mean nothing in this one. An analysis that is merely stale may
    // still seek, as its times are at least of the same project.
    if (!isOfEarlierProject())
        m_store.seek(seconds);
}

void AutoTrimPanel::applySuggestions()
{
    const std::optional<TranscriptAnalysis>& analysis = m_store.transcriptAnalysis();
    if (!analysis)
        return;
    // The ranges are copied out before anything is cut, because `analysis` refers to the store's
    // own object, which applying cuts may change.
    QList<TimeRange> ranges;
    for (const TrimSuggestion& s : analysis->suggestions) {
        if (s.isIncluded)
            ranges.append({s.start, s.end - s.start});
    }
    applyCuts(ranges);
}

// The common end of both modes: the suggestion list and the script view pass their ranges here, so
// the check for a stale analysis covers both.
void AutoTrimPanel::applyCuts(const QList<TimeRange>& ranges)
{
    // The times of a stale analysis refer to another timeline.
    if (isStale()) {
        m_refusal = staleApplyText;
        refresh();
        return;
    }
    // Cuts that would split the project past what it can store are refused.
    try {
        m_store.applyCuts(ranges);
    } catch (const DocumentError& refusal) {
        m_refusal = QString::fromUtf8(refusal.what());
        refresh();
    }
}

// Starts a run and returns at once. Messages of the last attempt are cleared and the first status
// set before the refresh, so that the progress row appears before any work reports back.
void AutoTrimPanel::analyse()
{
    m_failure.reset();
    m_refusal.reset();
    m_status = QStringLiteral("Listening to your timeline\u2026");
    // Reports carry this number, and those that don't match the active run are dropped.
    const int run = ++m_lastRun;
    m_activeRun = run;
    refresh();

    // Not cancelled when the panel goes: the result still reaches the store.
    auto task = [](QPointer<EditorStore> store, QPointer<AutoTrimPanel> panel, int run, Project project,
                   qint64 revision, TranscriptLanguage language, Analyzer analyzer) -> QCoro::Task<> {
        // Statuses may come from any thread; each one reaches the panel on
        // the GUI thread, in order, and only while this run is its run.
        AutoTrimmer::Progress progress = [panel, run](const QString& status) {
            // Posted to the application object, not to the panel, which may already be gone; the
            // panel is looked at only once the call runs on the GUI thread.
            QMetaObject::invokeMethod(
                qApp, [panel, run, status] {
                    if (panel)
                        panel->reportStatus(run, status);
                },
                Qt::QueuedConnection);
        };
        std::optional<TranscriptAnalysis> result;
        // Any exception leaves `result` empty, which finishRun turns into the failure text.
        try {
            // The project is passed on as a copy because rememberTranscript needs it again
            // afterwards, to file the words under the timeline they were heard in.
            TranscriptAnalysis analysis = co_await analyzer(project, language, revision, std::move(progress));
            result = std::move(analysis);
        } catch (...) {
        }
        if (result && store) {
            // Stored before the run is finished. The other way round, the refresh in finishRun
            // would show the intro or the old analysis until the result arrived.
            store->setTranscriptAnalysis(*result);
            store->rememberTranscript(result->words, project, language);
        }
        if (panel)
            panel->finishRun(run, result.has_value());
    };
    // Project and revision are read together, so the analysis carries the revision of the very
    // copy it was made from. If the timeline is edited during the run, the result arrives stale
    // and its cuts are refused.
    task(QPointer<EditorStore>(&m_store), QPointer<AutoTrimPanel>(this), run, m_store.project(), m_store.revision(),
         m_language, currentAnalyzer(QPointer<EditorStore>(&m_store)));
}

void AutoTrimPanel::reportStatus(int run, const QString& status)
{
    // A status of a run that has ended brings nothing back.
    if (run != m_activeRun || !m_status)
        return;
    m_status = status;
    refresh();
}

void AutoTrimPanel::finishRun(int run, bool succeeded)
{
    if (run != m_activeRun)
        return;
    // Statuses still queued from this run no longer match once the active run is cleared.
    m_activeRun = 0;
    m_status.reset();
    if (!succeeded)
        m_failure = failureText;
    refresh();
}

} // namespace olvo
