#pragma once

#include "streaming/scenes/LiveSource.h"

#include <QWidget>

namespace olvo {

class SourceSheetContext;

// The content of the card of a source's kind in the source properties
// sheet: the camera, display or window choice, the image file, the text and
// its look, the colour, the chat's "messages stay" choice, or the note of a
// face-effects source. Every control writes through the sheet's context at
// once; the section keeps nothing of its own but the source as last drawn.
class SourceKindSection : public QWidget {
public:
    static SourceKindSection* make(LiveSource::Kind kind, SourceSheetContext& context, QWidget* parent);

    // Brings the controls in line with the source as the sheet draws it.
    virtual void refresh(const LiveSource& shown) = 0;

    // The choices of the chat section, in order: seconds (0: always) and label.
    struct MessagesStay {
        double seconds;
        const char* label;
    };
    static const std::vector<MessagesStay>& messagesStayOptions();

protected:
    SourceKindSection(SourceSheetContext& context, QWidget* parent);

    SourceSheetContext& m_context;
    LiveSource m_shown;
};

} // namespace olvo
