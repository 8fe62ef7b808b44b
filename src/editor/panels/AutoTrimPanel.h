#pragma once

#include "analysis/AutoTrimmer.h"
#include "document/Enumeration.h"
#include "document/TimeRange.h"
#include "document/TranscriptAnalysis.h"
#include "document/TranscriptLanguage.h"
#include "editor/panels/ToolPanelBase.h"
#include "editor/workspace/LibraryPane.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace olvo {

class PanelActionButton;
class PanelChipRow;
class RowButton;
class ScriptView;
class SuggestionGroupView;

// The panel of the AI trim tool: analyses what was said on the timeline in
// the chosen language (showing the analysis' progress), keeps the result in
// the editing store, shows it as suggested cuts grouped by kind or as a
// script of words, and applies the chosen cuts in one undoable edit. Nothing
// in the project changes until the user applies. A run is never cancelled:
// it stores its result even after the panel has gone.
class AutoTrimPanel : public ToolPanelBase {
    Q_OBJECT

public:
    enum class Mode { suggestions, script };

    // Runs one analysis (the project copy, its language and revision, the
    // progress callback, which may be called on any thread).
    using Analyzer = std::function<QCoro::Task<TranscriptAnalysis>(Project project, TranscriptLanguage language,
                                                                   qint64 revision, AutoTrimmer::Progress progress)>;
    // Where every panel runs its analyses; AutoTrimmer::analyze when unset.
    static void setAnalyzer(Analyzer analyzer);

    // The library's AI trim tab: it can always be chosen here (a language
    // model may be started on any computer; without one the panel says why
    // and still finds pauses, filler words and repeated takes).
    static LibraryPane::AITrimAvailability tabAvailability();

    static const QString failureText;
    // Said when an apply is asked for while the analysis is stale.
    static const QString staleApplyText;
    // "Apply 3 cuts · −4.3s", or "Select cuts to apply" with nothing included.
    static QString applyTitle(qsizetype includedCount, double cutTotal);
    // The merged length of the included suggestions.
    static double cutTotal(const TranscriptAnalysis& analysis);

    explicit AutoTrimPanel(EditorStore& store, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    TranscriptLanguage language() const { return m_language; }
    void setLanguage(TranscriptLanguage language);
    const std::optional<QString>& status() const { return m_status; }
    const std::optional<QString>& failure() const { return m_failure; }
    bool isStale() const;
    // The stored analysis was made of a project opened before the open one:
    // its times say nothing about this timeline.
    bool isOfEarlierProject() const;
    // Why the last apply was refused; cleared by the next run.
    const std::optional<QString>& refusal() const { return m_refusal; }

    // The actions of the controls.
    void analyse();
    void toggleSuggestion(const TrimSuggestion& suggestion);
    void toggleGroup(TrimSuggestion::Kind kind, bool allIncluded);
    void preview(const TrimSuggestion& suggestion);
    void applySuggestions();
    // Moves the playhead to a time of the analysis, unless that analysis is
    // of an earlier project.
    void seekTo(double seconds);

    // What is shown, for tests and screenshots.
    QWidget* progressRow() const { return m_progressRow; }
    QLabel* statusText() const { return m_statusText; }
    QWidget* intro() const { return m_intro; }
    PanelChipRow* languageChips() const { return m_languageChips; }
    QLabel* unavailableNote() const { return m_note; }
    QLabel* introFailure() const { return m_introFailure; }
    PanelActionButton* analyseButton() const { return m_analyseButton; }
    QWidget* analysisView() const { return m_analysisView; }
    QWidget* purposeRow() const { return m_purposeRow; }
    QWidget* staleRow() const { return m_staleRow; }
    QLabel* staleFailure() const { return m_staleFailure; }
    RowButton* analyseAgainButton() const { return m_analyseAgain; }
    PanelChipRow* modeChips() const { return m_modeChips; }
    QList<SuggestionGroupView*> groups() const { return m_groups; }
    QLabel* nothingToTrim() const { return m_nothing; }
    PanelActionButton* applyButton() const { return m_apply; }
    ScriptView* script() const { return m_script; }

protected:
    bool hasSubject() const override;
    void refreshContent() override;

private:
    void buildIntro();
    void buildAnalysisFrame();
    void rebuildModeView();
    void setIncluded(const std::function<bool(const TrimSuggestion&)>& which, bool included);
    void reportStatus(int run, const QString& status);
    void finishRun(int run, bool succeeded);
    void applyCuts(const QList<TimeRange>& ranges);

    Mode m_mode = Mode::suggestions;
    TranscriptLanguage m_language;
    std::optional<QString> m_status;
    std::optional<QString> m_failure;
    std::optional<QString> m_refusal;
    // The run whose progress the panel shows; 0 when none.
    int m_activeRun = 0;
    int m_lastRun = 0;
    // Counts the store's analysis assignments; the mode view is rebuilt
    // when it, the revision or the mode differ from what it was built for.
    quint64 m_analysisVersion = 0;
    std::optional<std::tuple<quint64, qint64, Mode>> m_builtFor;

    QWidget* m_progressRow = nullptr;
    QLabel* m_statusText = nullptr;
    QWidget* m_intro = nullptr;
    PanelChipRow* m_languageChips = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_introFailure = nullptr;
    PanelActionButton* m_analyseButton = nullptr;
    QWidget* m_analysisView = nullptr;
    QWidget* m_purposeRow = nullptr;
    QLabel* m_purposeText = nullptr;
    QWidget* m_staleRow = nullptr;
    QLabel* m_staleFailure = nullptr;
    RowButton* m_analyseAgain = nullptr;
    PanelChipRow* m_modeChips = nullptr;
    QVBoxLayout* m_modeColumn = nullptr;
    QWidget* m_modeView = nullptr;
    QList<SuggestionGroupView*> m_groups;
    QLabel* m_nothing = nullptr;
    PanelActionButton* m_apply = nullptr;
    ScriptView* m_script = nullptr;
};

template <>
struct EnumCases<AutoTrimPanel::Mode> {
    static constexpr std::array<std::pair<AutoTrimPanel::Mode, std::string_view>, 2> cases{{
        {AutoTrimPanel::Mode::suggestions, "Suggested cuts"},
        {AutoTrimPanel::Mode::script, "Script"},
    }};
};

} // namespace olvo
