#pragma once

#include "automation/McpJson.h"
#include "automation/ToolArgs.h"
#include "document/Project.h"
#include "document/TranscriptLanguage.h"
#include "document/TranscriptWord.h"
#include "document/TrimSuggestion.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace olvo {

class EditorStore;
class OlvoMcp;
class StudioModel;

// The shared vocabulary of the automation tools: how they reach the studio,
// how a clip is named, the two-decimal number form, the JSON shape of every
// kind of item they report, and the colour and text-style parsers. Main
// thread.
class ToolForms {
public:
    using Json = McpJson::Json;

    // The studio model the endpoint serves; ToolError when it has none.
    static StudioModel& studio(OlvoMcp& mcp);
    static EditorStore& store(OlvoMcp& mcp);
    // The same after a wait, during which the endpoint may have gone (the
    // program quits): ToolError then too.
    static EditorStore& store(const QPointer<OlvoMcp>& mcp);

    // The value rounded to two decimals as "%.2f" rounds it (the exact value,
    // a tie to the even digit), read back; 0 when not finite.
    static double twoDecimals(double value);
    // The same number as text, without trailing zeros ("1.5", "2", "0.25").
    static QString twoDecimalsText(double value);
    // The shortest text that reads back as the value, always with a
    // fractional part unless written with an exponent ("2.0", "0.75").
    static QString echoNumber(double value);
    // Canonical upper-case text of a UUID.
    static QString uuidText(const QUuid& id);
    // "2025-01-31T09:05:00Z"
    static QString internetDate(const Date& date);

    // The main-track clip named by the argument "clip": its UUID (either
    // case) or its index on the main track. A copy; ToolError otherwise.
    static VideoClip resolveClip(const ToolArgs& args, const Project& project);

    static Json clipJSON(qsizetype index, const VideoClip& clip);
    static Json overlayJSON(const OverlayClip& overlay);
    static Json audioJSON(const AudioClip& audio);
    static Json stickerJSON(const StickerOverlay& sticker);
    static Json textJSON(const TextOverlay& text);
    static Json styleJSON(const TextOverlay& text);
    static Json projectJSON(const Project& project, const QUuid& openProjectID);
    // A trim suggestion at its position in the analysis (ToolTrim.cpp).
    static Json suggestionJSON(qsizetype index, const TrimSuggestion& suggestion);
    static QString selectionText(const EditorStore& store);

    // "#RRGGBB" in upper case from six hexadecimal digits after an optional
    // "#"; ToolError "Colours are #RRGGBB, got <text>." otherwise.
    static QString hexColour(const QString& text);
    // Whether texts may be drawn with the font: a font of the text panel's
    // catalogue or an installed family of that name.
    static bool isInstalledFont(const QString& name);
    // The text style arguments (font, size, color, background, shadow, x, y,
    // scale, follows_clips), each applied when present, in that order; the
    // first bad one throws ToolError and stops the rest.
    static void applyTextStyle(const ToolArgs& args, TextOverlay& text);
    // A title with the defaults of a new text over the range.
    static TextOverlay newTitle(const QString& words, double start, double end);

    // The argument "language": the first language whose locale identifier
    // begins with it (any letter case); the saved caption language when it
    // is missing or matches none.
    static TranscriptLanguage captionLanguage(const ToolArgs& args);
    // The timeline's words in time order, from the store's cache or a new
    // transcription; ToolError with the assistant's sentence when there are
    // none or the transcription fails.
    static QCoro::Task<QList<TranscriptWord>> transcriptWords(OlvoMcp& mcp, TranscriptLanguage language);
};

} // namespace olvo
