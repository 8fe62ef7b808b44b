#pragma once

// The project's captions as a group: the texts marked `isCaption`. Callers
// run these edits inside one edit of the editing store.

#include "document/Caption.h"
#include "document/CaptionFormat.h"
#include "document/Project.h"
#include "document/TranscriptLanguage.h"

#include <QList>

#include <functional>

namespace olvo {

// Gives a new caption its look; it may change any field of the text.
using CaptionStyleStep = std::function<void(TextOverlay&)>;

// Replaces every caption of the project with one new caption per record, in
// the records' order after the remaining texts. The first caption the
// project had lends each new one every field but id, timing and words;
// without one, each new caption has the default caption look and then
// `style`. Each keeps its record's text as `captionSource` and shows it in
// `format`. Throws DocumentError(tooLarge) when the project could then not
// be stored (Project::requireStorable); run in an edit of the store, the
// project is then left as it was.
void insertCaptions(Project& project, const QList<Caption>& captions, const CaptionStyleStep& style,
                    const CaptionFormat& format, TranscriptLanguage language);

// Shows every caption's source in `format`; a caption without a source
// takes its current text as the source from now on.
void applyCaptionFormat(Project& project, const CaptionFormat& format, TranscriptLanguage language);

// Removes every caption; the other texts keep their order.
void removeCaptions(Project& project);

// The source of a caption: `captionSource`, else the text as shown.
QString captionSourceText(const TextOverlay& caption);

} // namespace olvo
