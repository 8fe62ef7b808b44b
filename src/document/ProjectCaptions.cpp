#include "document/ProjectCaptions.h"

#include <algorithm>
#include <optional>

namespace olvo {

namespace {

// The look of a caption in a project that has none yet: that of a new text
// (bold white 32 pt, centred, light shadow, no background, no animation,
// following the clips, on the first row).
TextOverlay defaultCaption()
{
    TextOverlay caption;
    caption.isCaption = true;
    return caption;
}

} // namespace

QString captionSourceText(const TextOverlay& caption)
{
    return caption.captionSource.value_or(caption.text);
}

void insertCaptions(Project& project, const QList<Caption>& captions, const CaptionStyleStep& style,
                    const CaptionFormat& format, TranscriptLanguage language)
{
    std::optional<TextOverlay> model;
    const auto first = std::find_if(project.textOverlays.cbegin(), project.textOverlays.cend(),
                                    [](const TextOverlay& text) { return text.isCaption; });
    if (first != project.textOverlays.cend())
        model = *first;
    removeCaptions(project);

    for (const Caption& record : captions) {
        TextOverlay caption;
        if (model) {
            caption = *model;
            caption.id = QUuid::createUuid();
            caption.timelineRange = TimeRange{record.start, record.duration};
        } else {
            caption = defaultCaption();
            caption.id = QUuid::createUuid();
            caption.text = record.text;
            caption.timelineRange = TimeRange{record.start, record.duration};
            caption.captionSource.reset();
            if (style)
                style(caption);
        }
        caption.isCaption = true;
        caption.captionSource = record.text;
        caption.text = format.captionText(record.text, language);
        project.textOverlays.append(caption);
    }
    project.requireStorable();
}

void applyCaptionFormat(Project& project, const CaptionFormat& format, TranscriptLanguage language)
{
    for (TextOverlay& text : project.textOverlays) {
        if (!text.isCaption)
            continue;
        const QString source = captionSourceText(text);
        text.captionSource = source;
        text.text = format.captionText(source, language);
    }
}

void removeCaptions(Project& project)
{
    project.textOverlays.removeIf([](const TextOverlay& text) { return text.isCaption; });
}

} // namespace olvo
