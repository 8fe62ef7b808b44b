#pragma once

// Small builders for the document items the document tests put together.

#include "document/Project.h"

namespace olvo::test {

inline VideoClip makeClip(const QString& asset, double start, double duration, double sourceStart = 0)
{
    VideoClip clip;
    clip.assetID = asset;
    clip.timelineRange = {start, duration};
    clip.sourceStart = sourceStart;
    return clip;
}

inline TextOverlay makeText(double start, double duration, bool isCaption = false)
{
    TextOverlay text;
    text.text = isCaption ? QStringLiteral("caption") : QStringLiteral("title");
    text.timelineRange = {start, duration};
    text.isCaption = isCaption;
    text.followsClips = true;
    return text;
}

} // namespace olvo::test
