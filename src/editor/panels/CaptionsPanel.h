#pragma once

#include "analysis/CaptionStyle.h"
#include "document/CaptionFormat.h"
#include "document/TranscriptLanguage.h"
#include "editor/panels/ToolPanelBase.h"

#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <stop_token>

class QLabel;

namespace olvo {

class DiamondStepSlider;
class PanelActionButton;
class PanelChipRow;

// The panel of the captions tool: transcribes everything said on the
// timeline on this computer and turns it into caption texts, then adjusts
// the captions that exist (letter case, punctuation, overlaps, removal).
// Transcription runs off the GUI thread with its progress shown and can be
// cancelled; captions are inserted only while the timeline still sounds as
// it did when its transcription started.
class CaptionsPanel : public ToolPanelBase {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { idle, working, done, failed };
        Kind kind = Kind::idle;
        int count = 0;   // done: captions added
        QString message; // failed: the sentence shown

        friend bool operator==(const Phase&, const Phase&) = default;
    };

    // The words-per-caption stops: 1 to 5 words, and a whole sentence (14).
    static constexpr int wordStops[] = {1, 2, 3, 4, 5, 14};
    static QString describeStop(int index);

    explicit CaptionsPanel(EditorStore& store, QWidget* parent = nullptr);
    ~CaptionsPanel() override;

    const Phase& state() const { return m_state; }
    CaptionStyle style() const { return m_style; }
    TranscriptLanguage language() const { return m_language; }
    int wordStop() const { return m_wordStop; }
    const CaptionFormat& format() const { return m_format; }
    double progress() const { return m_progress; }

    void startGenerating();
    void cancelGenerating();
    void commitWordsPerCaption(int index);
    void setLetterCase(CaptionFormat::LetterCase letterCase);
    void togglePunctuation();
    void fixOverlappingCaptions();
    void removeAllCaptions();
    QString failureMessage(const std::exception_ptr& error) const;

    PanelChipRow* styleChips() const { return m_styleChips; }
    PanelChipRow* languageChips() const { return m_languageChips; }
    PanelChipRow* caseChips() const { return m_caseChips; }
    PanelChipRow* punctuationChip() const { return m_punctuationChip; }
    DiamondStepSlider* wordsSlider() const { return m_wordsSlider; }
    QLabel* statusText() const { return m_statusText; }
    PanelActionButton* generateButton() const { return m_generateButton; }
    PanelActionButton* retryButton() const { return m_retryButton; }
    PanelActionButton* cancelButton() const { return m_cancelButton; }
    PanelActionButton* fixButton() const { return m_fixButton; }
    PanelActionButton* removeButton() const { return m_removeButton; }

protected:
    bool hasSubject() const override { return true; }
    void refreshContent() override;

private:
    struct Run;
    void setState(Phase phase);
    void generate();
    void stopGenerating();
    void followProject();
    void applyFormat();

    Phase m_state;
    CaptionStyle m_style = CaptionStyle::bold;
    TranscriptLanguage m_language;
    int m_wordStop = 4;
    CaptionFormat m_format;
    double m_progress = 0;
    // The running generation's stop; shared with it, so that it outlives
    // the panel.
    std::shared_ptr<std::stop_source> m_stop;
    // The project the phase describes; another one brings the panel back to
    // idle.
    QUuid m_project;

    PanelChipRow* m_styleChips = nullptr;
    PanelChipRow* m_languageChips = nullptr;
    DiamondStepSlider* m_wordsSlider = nullptr;
    QLabel* m_statusText = nullptr;
    PanelActionButton* m_generateButton = nullptr;
    PanelActionButton* m_retryButton = nullptr;
    PanelActionButton* m_cancelButton = nullptr;
    PanelChipRow* m_caseChips = nullptr;
    PanelChipRow* m_punctuationChip = nullptr;
    PanelActionButton* m_fixButton = nullptr;
    QLabel* m_hint = nullptr;
    PanelActionButton* m_removeButton = nullptr;
};

} // namespace olvo
