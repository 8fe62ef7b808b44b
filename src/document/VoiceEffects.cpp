/*
 * Switches a clip between its untreated sound and a rendered effect by swapping asset ids; no
 * sound is processed here.
 */
#include "document/VoiceEffects.h"

namespace olvo {

QString voiceEffectSource(const AudioClip& clip)
{
    return clip.originalAssetID.value_or(clip.assetID);
}

void storeVoiceEffect(AudioClip& clip, VoiceEffect effect, const QString& renderedAssetID)
{
    if (effect == VoiceEffect::none) {
        removeVoiceEffect(clip);
        return;
    }
    // With a second effect `assetID` already names a rendered file, which must not replace the
    // untreated one.
    if (!clip.originalAssetID)
        clip.originalAssetID = clip.assetID;
    clip.assetID = renderedAssetID;
    clip.voiceEffect = effect;
}

void removeVoiceEffect(AudioClip& clip)
{
    if (clip.originalAssetID) {
        clip.assetID = *clip.originalAssetID;
        clip.originalAssetID.reset();
    }
    clip.voiceEffect = VoiceEffect::none;
}

} // namespace olvo
