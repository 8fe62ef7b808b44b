#pragma once

// How an audio clip carries a voice effect. The effect is rendered into a new
// file; the clip then plays that file through `assetID` and keeps the
// untreated file in `originalAssetID`, so that every later effect is rendered
// from the untreated sound (effects never stack) and `none` can go back to it.

#include "document/AudioClip.h"
#include "document/EffectEnums.h"

#include <QString>

namespace olvo {

// The media a new effect of the clip is rendered from: the untreated file,
// `originalAssetID` when the clip has one, else `assetID`.
QString voiceEffectSource(const AudioClip& clip);

// Stores an effect rendered into `renderedAssetID`: `originalAssetID` takes
// the current `assetID` when it is still empty, then `assetID` names the
// rendered file and `voiceEffect` the effect. `none` is `removeVoiceEffect`
// (the rendered file is not used).
void storeVoiceEffect(AudioClip& clip, VoiceEffect effect, const QString& renderedAssetID);

// Back to the untreated sound: `assetID` takes `originalAssetID` when it is
// set, `originalAssetID` is cleared and `voiceEffect` becomes `none`.
void removeVoiceEffect(AudioClip& clip);

} // namespace olvo
