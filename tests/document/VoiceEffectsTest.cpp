/*
 * The tests follow a clip's file names as voice effects are stored and removed. While an effect is
 * on, assetID names the treated file and originalAssetID the untreated one; without an effect,
 * originalAssetID is empty and assetID is the untreated file itself. Because voiceEffectSource
 * returns the untreated file in both states, effects replace each other and do not add up.
 */
#include "document/VoiceEffects.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

AudioClip voiceover()
{
    AudioClip clip;
    clip.kind = AudioKind::voiceover;
    clip.assetID = QStringLiteral("file:///media/voice.m4a");
    return clip;
}

// Two effects one after the other, then none: the untreated file is kept
// throughout and every render starts from it.
TEST(VoiceEffectsTest, TwoEffectsThenNoneKeepTheUntreatedFile)
{
    AudioClip clip = voiceover();
    // No original is stored yet, so the source is the clip's own asset.
    EXPECT_EQ(voiceEffectSource(clip), "file:///media/voice.m4a");

    // The first effect moves the current asset to originalAssetID before the treated file takes
    // its place.
    storeVoiceEffect(clip, VoiceEffect::echo, QStringLiteral("file:///tmp/fx-echo-1.caf"));
    EXPECT_EQ(clip.assetID, "file:///tmp/fx-echo-1.caf");
    EXPECT_EQ(clip.originalAssetID, "file:///media/voice.m4a");
    EXPECT_EQ(clip.voiceEffect, VoiceEffect::echo);
    EXPECT_EQ(voiceEffectSource(clip), "file:///media/voice.m4a") << "never the treated file";

    // The original is already set and must stay: overwriting it with the current asset would lose
    // the recording to the echo file.
    storeVoiceEffect(clip, VoiceEffect::robot, QStringLiteral("file:///tmp/fx-robot-2.caf"));
    EXPECT_EQ(clip.assetID, "file:///tmp/fx-robot-2.caf");
    EXPECT_EQ(clip.originalAssetID, "file:///media/voice.m4a") << "not the echo file";
    EXPECT_EQ(clip.voiceEffect, VoiceEffect::robot);

    removeVoiceEffect(clip);
    EXPECT_EQ(clip.assetID, "file:///media/voice.m4a");
    // Cleared as well as restored, so that a later effect takes the current asset as its original
    // again.
    EXPECT_FALSE(clip.originalAssetID);
    EXPECT_EQ(clip.voiceEffect, VoiceEffect::none);
}

TEST(VoiceEffectsTest, NoneOnAnUntreatedClipOnlyClearsTheEffect)
{
    struct Case {
        const char* name;
        VoiceEffect effect;
        bool viaStore; // storeVoiceEffect(none, …) rather than removeVoiceEffect
    };
    for (const Case& c : {Case{"remove", VoiceEffect::none, false}, Case{"store none", VoiceEffect::none, true}}) {
        // With no original to go back to, the asset must stay; copying the empty original over it
        // would leave the clip without a file.
        AudioClip clip = voiceover();
        // A document may say "robot" without an untreated file beside it.
        clip.voiceEffect = VoiceEffect::robot;
        // Storing none amounts to a removal, and the file name passed with it is ignored.
        if (c.viaStore)
            storeVoiceEffect(clip, c.effect, QStringLiteral("file:///tmp/unused.caf"));
        else
            removeVoiceEffect(clip);
        EXPECT_EQ(clip.assetID, "file:///media/voice.m4a") << c.name;
        EXPECT_FALSE(clip.originalAssetID) << c.name;
        EXPECT_EQ(clip.voiceEffect, VoiceEffect::none) << c.name;
    }
}

} // namespace
} // namespace olvo
