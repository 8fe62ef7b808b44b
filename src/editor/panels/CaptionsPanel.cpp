/*
 * Builds the captions panel and runs transcription as a coroutine whose result goes into the
 * project. startGenerating enters the working phase and generate launches the run, which awaits
 * the store's transcription, checks that it is still wanted and that the timeline sounds the same,
 * cuts the words into captions and inserts them in one mutate. A run counts as current while
 * m_stop holds its own stop source, and only then does it write the panel's phase. refreshContent
 * derives texts and button visibility from that phase, the panel's choices and the captions in the
 * project.
 */
#include "editor/panels/CaptionsPanel.h"

#include "analysis/CaptionEdits.h"
#include "analysis/CaptionError.h"
#include "analysis/CaptionGenerator.h"
#include "document/DocumentError.h"
#include "document/EditorStore.h"
#include "document/ProjectCaptions.h"
#include "editor/panels/DiamondStepSlider.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelChoices.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace olvo {

namespace {

const QString noSpeech = QStringLiteral("No speech was detected in this project.");
const QString timelineChanged =
    QStringLiteral("The timeline changed while it was transcribed.\nTry again to caption it as it is now.");

// Wraps its text, since failure messages and the idle text can be longer than the panel is wide.
// The text starts empty and is set later.
QLabel* centredLabel(int size, QWidget* parent)
{
    QLabel* label = makeTextLabel({}, studioFont(size), Theme::secondaryText(), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Clamps the index rather than rejecting it: -1 reads as stop 0, "1 word", and 9 as stop 5, whose
// 14 stands for "Full sentence".
QString CaptionsPanel::describeStop(int index)
{
    const int words = wordStops[std::clamp(index, 0, int(std::size(wordStops)) - 1)];
    if (words == 1)
        return QStringLiteral("1 word");
    if (words == 14)
        return QStringLiteral("Full sentence");
    return QString::number(words) + QStringLiteral(" words");
}

CaptionsPanel::CaptionsPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {}, true, parent)
    , m_language(CaptionGenerator::savedLanguage())
    , m_format(CaptionFormat::saved())
{
    const int saved = CaptionGenerator::savedWordsPerCaption();
    const auto stop = std::find(std::begin(wordStops), std::end(wordStops), saved);
    // The setting holds a word count, the slider a position: a saved 14 becomes position 5. A
    // count that is no stop, such as 7, falls back to position 4, which is 5 words.
    m_wordStop = stop == std::end(wordStops) ? 4 : int(stop - std::begin(wordStops));

    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(14);

    // Chip handlers receive a position in allCases of their enum, the same order choicesOf and
    // indexOf are relied on to use. The style is kept in the panel only, whereas the language
    // below is also saved.
    m_styleChips = new PanelChipRow(choicesOf<CaptionStyle>([](CaptionStyle s) { return rawValue(s); }),
                                    indexOf(m_style), [this](int index) {
                                        m_style = allCases<CaptionStyle>()[std::size_t(index)];
                                        refresh();
                                    }, this);
    m_languageChips = new PanelChipRow(choicesOf<TranscriptLanguage>(&CaptionGenerator::nativeName),
                                       indexOf(m_language), [this](int index) {
                                           m_language = allCases<TranscriptLanguage>()[std::size_t(index)];
                                           CaptionGenerator::saveLanguage(m_language);
                                           refresh();
                                       }, this);
    QStringList stopLabels;
    for (const int words : wordStops)
        stopLabels << (words == 14 ? QStringLiteral("Sentence") : QString::number(words));
    // The setter only moves m_wordStop. Saving the count and captioning again are left to
    // commitWordsPerCaption, which the slider calls after the setter and only when the stop has
    // changed.
    m_wordsSlider = new DiamondStepSlider(QStringLiteral("Words per caption"), stopLabels,
                                          {[this] { return m_wordStop; }, [this](int index) { m_wordStop = index; }},
                                          [this](int index) { commitWordsPerCaption(index); }, this);
    m_wordsSlider->setDescribe(&CaptionsPanel::describeStop);

    m_statusText = centredLabel(12, this);
    m_generateButton = new PanelActionButton(QStringLiteral("Generate captions"), QStringLiteral("captions.bubble"),
                                             false, [this] { startGenerating(); }, this);
    m_retryButton = new PanelActionButton(QStringLiteral("Try again"), QStringLiteral("arrow.clockwise"), false,
                                          [this] { startGenerating(); }, this);
    m_cancelButton = new PanelActionButton(QStringLiteral("Cancel"), QStringLiteral("xmark"), false,
                                           [this] { cancelGenerating(); }, this);

    m_caseChips = new PanelChipRow(choicesOf<CaptionFormat::LetterCase>([](CaptionFormat::LetterCase c) {
                                       return rawValue(c);
                                   }),
                                   indexOf(m_format.letterCase), [this](int index) {
                                       setLetterCase(allCases<CaptionFormat::LetterCase>()[std::size_t(index)]);
                                   }, this);
    // A single chip used as an on/off switch: its index carries no information, so the handler
    // ignores it. refreshContent supplies the symbol and the selection from m_format.
    m_punctuationChip = new PanelChipRow({{QStringLiteral("No punctuation"), {}}}, std::nullopt,
                                         [this](int) { togglePunctuation(); }, this);
    m_fixButton = new PanelActionButton(QStringLiteral("Fix overlapping captions"),
                                        QStringLiteral("text.line.first.and.arrowtriangle.forward"), false,
                                        [this] { fixOverlappingCaptions(); }, this);
    m_hint = centredLabel(11, this);
    m_hint->setText(QStringLiteral("Tap a caption on the timeline to edit or delete just that one."));
        m_removeButton = new PanelActionButton(QStringLiteral("Remove all captions"), QStringLiteral("trash"), true,
                                           [this] { removeAllCaptions(); }, this);

    for (QWidget* row : std::initializer_list<QWidget*>{m_styleChips, m_languageChips, m_wordsSlider, m_statusText,
                                                         m_generateButton, m_retryButton, m_cancelButton, m_caseChips,
                                                         m_punctuationChip, m_fixButton, m_hint, m_removeButton})
        column->addWidget(row);
    column->addStretch();

    // Recorded before the connection, so that a projectChanged for the project already open is not
    // mistaken for a switch to another one.
    m_project = m_store.project().id;
    connect(&m_store, &EditorStore::projectChanged, this, &CaptionsPanel::followProject);
    // Comes last because refreshContent uses the widgets built above without null checks.
    refresh();
}

CaptionsPanel::~CaptionsPanel() = default;

// What the panel said of one project (its captions added, a failure, a
// transcription under way) says nothing of the next one: a generation for the
// project that was open stops, and the panel starts over.
void CaptionsPanel::followProject()
{
    const QUuid open = m_store.project().id;
    if (open != m_project) {
        m_project = open;
        // Lets the old run go before the phase is cleared, so that it is no longer current and
        // cannot write its outcome over the new project's idle panel.
        stopGenerating();
        m_progress = 0;
        // Set directly rather than through setState, since the refresh below covers it.
        m_state = {};
    }
    refresh();
}

// Brings every widget in line with the panel's fields and the project. It changes neither, so it
// can run after any change, including each progress step.
void CaptionsPanel::refreshContent()
{
    m_styleChips->setSelected(indexOf(m_style));
    m_languageChips->setSelected(indexOf(m_language));
    m_caseChips->setSelected(indexOf(m_format.letterCase));
    m_punctuationChip->setChoices({{QStringLiteral("No punctuation"),
                                    m_format.removesPunctuation ? QStringLiteral("checkmark")
                                                                : QStringLiteral("textformat.characters")}});
    m_punctuationChip->setSelected(m_format.removesPunctuation ? std::optional<int>(0) : std::nullopt);
    // The slider reads m_wordStop through its binding when it paints, so a repaint is enough.
    m_wordsSlider->update();

    using Kind = Phase::Kind;
    switch (m_state.kind) {
    case Kind::idle:
        m_statusText->setText(QStringLiteral("Transcribes everything said on your timeline, on-device,\nand adds "
                                             "timed captions"));
        m_statusText->setFont(studioFont(12));
        setLabelColour(m_statusText, Theme::secondaryText());
        break;
    case Kind::working:
        // Progress is a fraction: 0.426 gives 42.6, shown as 43%.
        m_statusText->setText(QStringLiteral("Transcribing\u2026 %1%").arg(int(std::lround(m_progress * 100))));
        m_statusText->setFont(studioFont(13));
        setLabelColour(m_statusText, Theme::secondaryText());
        break;
    case Kind::done:
        m_statusText->setText(QStringLiteral("Added %1 caption%2").arg(m_state.count).arg(m_state.count == 1 ? "" : "s"));
        m_statusText->setFont(studioFont(13, QFont::DemiBold));
        setLabelColour(m_statusText, Theme::white());
        break;
    case Kind::failed:
        m_statusText->setText(m_state.message);
        m_statusText->setFont(studioFont(12));
        setLabelColour(m_statusText, QColor::fromRgbF(1.0f, 0.4f, 0.4f));
        break;
    }
    // Each of these buttons belongs to one phase, and done shows none of them. From done, a new
    // run starts by committing another words stop, or from the idle phase that removing all
    // captions brings back.
    m_generateButton->setVisible(m_state.kind == Kind::idle);
    m_retryButton->setVisible(m_state.kind == Kind::failed);
    m_cancelButton->setVisible(m_state.kind == Kind::working);

    const Project& project = m_store.project();
    const qsizetype count = captionCount(project);
    // These follow the project's captions rather than the phase, so they also appear for captions
    // that were there before the panel was opened.
    m_fixButton->setVisible(hasOverlappingCaptions(project));
    m_hint->setVisible(count >= 1);
    m_removeButton->setVisible(count >= 1);
    m_removeButton->setText(QStringLiteral("Remove all ") + QString::number(count) + QStringLiteral(" captions"));
}

void CaptionsPanel::setState(Phase phase)
{
    m_state = std::move(phase);
    refresh();
}

void CaptionsPanel::startGenerating()
{
    m_progress = 0;
    // The phase must be working before generate() is called: the coroutine starts running inside
    // that call, and its progress is ignored in any other phase.
    setState({Phase::Kind::working, 0, {}});
    generate();
}

// Only asks the run to stop. m_stop is kept, so the run is still the current one when it ends and
// puts the panel back to idle itself; until then the panel stays in the working phase.
void CaptionsPanel::cancelGenerating()
{
    if (m_stop)
        m_stop->request_stop();
}

// Stops the running generation and lets it go: when it ends it touches
// neither the panel nor the project.
void CaptionsPanel::stopGenerating()
{
    if (m_stop)
        m_stop->request_stop();
    // Giving up the pointer is what makes the run no longer current. The run holds its own share,
    // so the source stays alive for it.
    m_stop.reset();
}

// The task is not cancelled when the panel goes away: it still inserts its
// captions, with the choices the panel had when it last saw them.
void CaptionsPanel::generate()
{
    m_stop = std::make_shared<std::stop_source>();
    // The lambda captures nothing on purpose. Its closure dies when generate() returns, while
    // parameters are copied into the coroutine's frame and last across the co_await. The guarded
    // pointers turn null if the store or the panel is destroyed meanwhile.
    auto run = [](QPointer<EditorStore> store, QPointer<CaptionsPanel> panel, std::shared_ptr<std::stop_source> stop,
                  TranscriptLanguage language) -> QCoro::Task<> {
        // Taken before the wait, to be compared with the timeline afterwards. The store is not
        // checked here because this part runs inside generate(), while the panel is still using
        // it.
        const QString signature = store->project().transcriptSignature();
        TranscriptionControl control;
        control.stopToken = stop->get_token();
        // Holds the source's bare address, used only for comparison. Reports from a run that has
        // been replaced or let go fail the test and leave the progress alone.
        control.progress = [panel, run = stop.get()](double fraction) {
            if (panel && panel->m_stop.get() == run && panel->m_state.kind == Phase::Kind::working) {
                panel->m_progress = fraction;
                panel->refresh();
            }
        };
        QList<TranscriptWord> words;
        // The exception is kept instead of being reported at once, so that the checks for a stop
        // come first and a cancelled transcription that ends by throwing is not shown as a
        // failure.
        std::exception_ptr error;
        try {
            QList<TranscriptWord> heard = co_await store->transcribeTimeline(language, control);
            words = std::move(heard);
        } catch (...) {
            error = std::current_exception();
        }
        // Only the panel's current generation speaks for it: one that "Remove
        // all", another project or a cancel let go ends without a word.
        const bool current = panel && panel->m_stop == stop;
        if (current)
            panel->m_stop.reset();
        const auto fail = [&](const QString& message) {
            if (current)
                panel->setState({Phase::Kind::failed, 0, message});
        };
        // After cancelGenerating the run is still current and returns the panel to idle. After
        // stopGenerating it is not, and it leaves without touching the panel. Neither way inserts
        // captions.
        if (stop->stop_requested()) {
            if (current && panel->m_state.kind == Phase::Kind::working)
                panel->setState({});
            co_return;
        }
        if (error) {
            fail(panel ? panel->failureMessage(error) : QString());
            co_return;
        }
        // The store (and the open project with it) may have gone meanwhile.
        if (!store)
            co_return;
        // The words describe the timeline as it sounded when they were made.
        if (store->project().transcriptSignature() != signature) {
            fail(timelineChanged);
            co_return;
        }
        // Read after the wait, so a stop chosen during transcription applies to this run;
        // commitWordsPerCaption relies on that when it starts no second one. Without a panel the
        // saved count serves.
        const int maxWords = panel ? wordStops[panel->m_wordStop] : CaptionGenerator::savedWordsPerCaption();
        const QList<Caption> captions = CaptionGenerator::captions(words, maxWords);
        if (captions.isEmpty()) {
            fail(noSpeech);
            co_return;
        }
        // With the panel gone, format comes from the settings and language from the run's start.
        // The style is not saved, so it falls back to bold.
        const CaptionStyle style = panel ? panel->m_style : CaptionStyle::bold;
        const CaptionFormat format = panel ? panel->m_format : CaptionFormat::saved();
        const TranscriptLanguage shownIn = panel ? panel->m_language : language;
        // Captions the project could not store again are refused, with why.
        std::optional<QString> refusal;
        try {
            // All captions go in through one mutate. A DocumentError thrown from it becomes the
            // failure text, and the done phase below is then skipped.
            store->mutate([&](Project& project) {
                insertCaptions(project, captions, [style](TextOverlay& text) { applyCaptionStyle(style, text); },
                               format, shownIn);
            });
        } catch (const DocumentError& error) {
            refusal = QString::fromUtf8(error.what());
        }
        if (refusal) {
            fail(*refusal);
            co_return;
        }
        if (current)
            panel->setState({Phase::Kind::done, int(captions.size()), {}});
    };
    // The language is passed by value, so choosing another while the run is under way does not
    // change what it transcribes in.
    run(QPointer<EditorStore>(&m_store), QPointer<CaptionsPanel>(this), m_stop, m_language);
}

// Rethrows the stored exception to sort it by type. Failed and cancelled captioning, and
// exceptions of other types, all end at the general sentence below.
QString CaptionsPanel::failureMessage(const std::exception_ptr& error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const CaptionError& captionError) {
        switch (captionError.kind()) {
        case CaptionError::Kind::recognizerUnavailable:
            return CaptionGenerator::nativeName(m_language)
                + QStringLiteral(" transcription isn't available on this computer yet.");
        case CaptionError::Kind::noAudio:
            return QStringLiteral("This project has no audio to transcribe.");
        case CaptionError::Kind::failed:
        case CaptionError::Kind::cancelled:
            break;
        }
    } catch (...) {
    }
    return QStringLiteral("Captioning failed. Please try again.");
}

void CaptionsPanel::commitWordsPerCaption(int index)
{
    if (index < 0 || index >= int(std::size(wordStops)))
        return;
    m_wordStop = index;
    // Saves the word count, not the position: index 5 stores 14. The constructor looks the count
    // up among the stops again.
    QSettings().setValue(QLatin1String(CaptionGenerator::kWordsKey), wordStops[index]);
    // Without captions there is nothing to redo, and the new count waits for the next run. While
    // one is working, it picks up m_wordStop itself when it cuts the captions.
    if (captionCount(m_store.project()) < 1 || m_state.kind == Phase::Kind::working)
        return;
    startGenerating();
}

// Saves the format for later captions and also rewrites the ones already in the project. Callers
// change m_format first.
void CaptionsPanel::applyFormat()
{
    m_format.save();
    const CaptionFormat format = m_format;
    const TranscriptLanguage language = m_language;
    m_store.mutate([&](Project& project) { applyCaptionFormat(project, format, language); });
    refresh();
}

void CaptionsPanel::setLetterCase(CaptionFormat::LetterCase letterCase)
{
    m_format.letterCase = letterCase;
    applyFormat();
}

void CaptionsPanel::togglePunctuation()
{
    m_format.removesPunctuation = !m_format.removesPunctuation;
    applyFormat();
}

void CaptionsPanel::fixOverlappingCaptions()
{
    const CaptionFormat format = m_format;
    const TranscriptLanguage language = m_language;
    // Uses the saved count, which commitWordsPerCaption writes, not the slider's position, which
    // moves slightly earlier on release.
    const int maxWords = CaptionGenerator::savedWordsPerCaption();
    // The olvo:: is needed: inside the class the bare name finds this method and hides the free
    // function.
    m_store.mutate([&](Project& project) { olvo::fixOverlappingCaptions(project, format, language, maxWords); });
}

void CaptionsPanel::removeAllCaptions()
{
    // A generation under way would put captions back once it ends.
    stopGenerating();
    m_store.mutate([](Project& project) { removeCaptions(project); });
    setState({});
}

} // namespace olvo
