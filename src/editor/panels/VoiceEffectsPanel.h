#pragma once

#include "document/AudioClip.h"
#include "document/EffectEnums.h"
#include "editor/panels/ToolPanelBase.h"

#include <qcoro/qcorotask.h>

class QLabel;

namespace olvo {

class PanelTileRow;
class TemporaryFiles;

// The panel of the voice effects tool: a tile per voice effect for the
// selected audio clip (or, with none selected, the first voiceover or
// extracted clip). An effect is rendered off the GUI thread from the clip's
// untreated sound into a new file, and the clip switched to it; "None" goes
// back to the untreated sound. Each is one undo step.
class VoiceEffectsPanel : public ToolPanelBase {
    Q_OBJECT

public:
    struct Options {
        const TemporaryFiles* files = nullptr; // null: the program's temporary folder
    };

    explicit VoiceEffectsPanel(EditorStore& store, QWidget* parent = nullptr);
    VoiceEffectsPanel(EditorStore& store, Options options, QWidget* parent = nullptr);

    static QString label(VoiceEffect effect);
    static QString symbol(VoiceEffect effect);

    // The clip the tiles act on, as the project is now.
    std::optional<AudioClip> targetClip() const;
    // Voiceover and extracted clips, in project order.
    QList<AudioClip> voiceClips() const;

    // Applies the effect to the clip: at once for "None", else once the
    // render is done. Ignored while a render runs.
    QCoro::Task<> apply(VoiceEffect effect, AudioClip clip);

    bool isRendering() const { return m_isRendering; }
    QString errorMessage() const { return m_errorMessage; }

    QLabel* titleLabel() const { return m_title; }
    PanelTileRow* tiles() const { return m_tiles; }
    QWidget* renderingRow() const { return m_rendering; }
    QLabel* errorLabel() const { return m_error; }

signals:
    // A render started by this panel ended, well or not.
    void renderFinished();

protected:
    bool hasSubject() const override { return targetClip().has_value(); }
    void refreshContent() override;

private:
    void setRendering(bool rendering);
    void setErrorMessage(const QString& message);

    Options m_options;
    bool m_isRendering = false;
    QString m_errorMessage;

    QLabel* m_title = nullptr;
    PanelTileRow* m_tiles = nullptr;
    QWidget* m_rendering = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace olvo
