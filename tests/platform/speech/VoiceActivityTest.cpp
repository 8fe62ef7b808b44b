// Where speech lies: Festival's sentences, small songs, held tones and
// silence, alone, one after another and one over the other.
#include "platform/speech/SpeechFixtures.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/speech/SyntheticSounds.h"
#include "platform/speech/VoiceActivity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace olvo {
namespace {

constexpr int rate = VoiceActivity::sampleRate;

std::vector<int16_t> joined(std::initializer_list<std::vector<int16_t>> parts)
{
    std::vector<int16_t> all;
    for (const std::vector<int16_t>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<int16_t> silence(double seconds)
{
    return std::vector<int16_t>(size_t(seconds * rate), 0);
}

// The first and last sample of the sentence in its samples (louder than
// -50 dBFS).
std::pair<int64_t, int64_t> spokenPart(const std::vector<int16_t>& samples)
{
    const auto loud = [](int16_t s) { return std::abs(int(s)) > 100; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    return {first - samples.begin(), samples.rend() - last - 1};
}

std::vector<VoiceActivity::Region> speechIn(const std::vector<int16_t>& samples, size_t piece = 4096)
{
    VoiceActivity activity;
    for (size_t done = 0; done < samples.size(); done += piece)
        activity.add(std::span(samples).subspan(done, std::min(piece, samples.size() - done)));
    EXPECT_EQ(activity.sampleCount(), int64_t(samples.size()));
    return activity.speech();
}

TEST(VoiceActivityTest, SoundThatIsNotSpeechHasNoRegion)
{
    const std::vector<int16_t> music = test::samplesOf(test::musicAndTones(6, 4));
    ASSERT_GT(music.size(), size_t(9 * rate));
    std::vector<int16_t> hiss(size_t(3 * rate));
    for (size_t i = 0; i < hiss.size(); ++i)
        hiss[i] = int16_t((i * 7919 % 61) - 30); // about -62 dBFS
    // Pink noise swells and fades from frame to frame as speech does, but
    // has no pitch; so has the song with that noise under it.
    const std::vector<int16_t> pink = test::samplesOf(test::pinkNoise(6));
    const std::vector<int16_t> noisySong = test::samplesOf(test::noiseUnderMusic(8));
    ASSERT_GT(pink.size(), size_t(5 * rate));
    ASSERT_GT(noisySong.size(), size_t(7 * rate));
    for (const auto& [name, samples] :
         {std::pair{"music and tones", music}, std::pair{"silence", silence(3)}, std::pair{"hiss", hiss},
          std::pair{"nothing", std::vector<int16_t>{}}, std::pair{"pink noise", pink},
          std::pair{"noise under a song", noisySong}})
        EXPECT_TRUE(speechIn(samples).empty()) << name;
}

TEST(VoiceActivityTest, ASentenceIsOneRegionAfterMusicOrSilence)
{
    const std::vector<int16_t> sentence = test::spokenSamples(test::firstSentence, 0.5);
    const std::vector<int16_t> music = test::samplesOf(test::musicAndTones(6, 4));
    ASSERT_FALSE(sentence.empty());
    ASSERT_FALSE(music.empty());
    const auto [spokenFirst, spokenLast] = spokenPart(sentence);
    ASSERT_GT(spokenFirst, rate / 4);

    // Alone, after music with a second of silence between, and right after
    // the music; fed in pieces of any size.
    for (const auto& [name, before] : {std::pair{"alone", std::vector<int16_t>{}},
                                       std::pair{"after music", joined({music, silence(1)})},
                                       std::pair{"right after music", music}}) {
        const std::vector<int16_t> samples = joined({before, sentence, silence(1)});
        for (const size_t piece : {size_t(4096), size_t(97), samples.size()}) {
            const std::vector<VoiceActivity::Region> regions = speechIn(samples, piece);
            ASSERT_EQ(regions.size(), 1u) << name << " in pieces of " << piece;
            const auto offset = int64_t(before.size());
            // The whole sentence with a little room, and no more than half a
            // second of what came before.
            EXPECT_LE(regions[0].first, offset + spokenFirst - rate / 10) << name;
            EXPECT_GE(regions[0].first, offset - rate / 2) << name;
            EXPECT_GE(regions[0].end, offset + spokenLast + rate / 10) << name;
            EXPECT_LE(regions[0].end, int64_t(samples.size())) << name;
        }
    }
}

// Speech recorded 20 dB too quietly, with hiss, or with music 12 dB under
// it is still speech, from its first word to its last.
TEST(VoiceActivityTest, QuietNoisyOrAccompaniedSpeechIsSpeech)
{
    const std::vector<int16_t> sentence = test::spokenSamples(test::firstSentence, 0.5);
    const std::vector<int16_t> music = test::samplesOf(test::musicAndTones(6, 4));
    ASSERT_FALSE(sentence.empty());
    ASSERT_GT(music.size(), sentence.size());
    const auto [spokenFirst, spokenLast] = spokenPart(sentence);
    const auto mixed = [&](double speechGain, double musicGain, int hiss) {
        std::vector<int16_t> samples(sentence.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            const double noise = hiss * (double(i * 7919 % 61) / 30 - 1);
            samples[i] = int16_t(std::clamp(speechGain * sentence[i] + musicGain * music[i] + noise, -32768.0, 32767.0));
        }
        return samples;
    };
    for (const auto& [name, samples] : {std::pair{"quiet", mixed(0.1, 0, 0)}, std::pair{"with hiss", mixed(1, 0, 300)},
                                        std::pair{"over music", mixed(1, 0.1, 0)}}) {
        const std::vector<VoiceActivity::Region> regions = speechIn(samples);
        ASSERT_EQ(regions.size(), 1u) << name;
        EXPECT_LE(regions[0].first, spokenFirst) << name;
        EXPECT_GE(regions[0].end, spokenLast) << name;
    }
}

TEST(VoiceActivityTest, SentencesApartAreRegionsApart)
{
    const std::vector<int16_t> first = test::spokenSamples(test::firstSentence, 0);
    const std::vector<int16_t> second = test::spokenSamples(test::secondSentence, 0);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // Three seconds apart: two regions; one after the other, with the
    // voice's own short pause between them: one.
    const std::vector<VoiceActivity::Region> apart = speechIn(joined({first, silence(3), second}));
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_LT(apart[0].end, int64_t(first.size() + 3 * rate / 2));
    EXPECT_GT(apart[1].first, int64_t(first.size() + 3 * rate / 2));
    const int64_t pause = int64_t(first.size()) - spokenPart(first).second + spokenPart(second).first;
    ASSERT_LT(pause, rate / 2);
    EXPECT_EQ(speechIn(joined({first, second})).size(), 1u) << "a pause of " << double(pause) / rate << " s";
}

std::vector<int16_t> toSamples(const test::Sound& sound)
{
    std::vector<int16_t> samples(sound.size());
    for (size_t i = 0; i < sound.size(); ++i)
        samples[i] = int16_t(std::clamp(double(sound[i]) * 32768, -32768.0, 32767.0));
    return samples;
}

test::Sound toSound(const std::vector<int16_t>& samples)
{
    test::Sound sound(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        sound[i] = float(samples[i] / 32768.0);
    return sound;
}

// The words of the sentence among `heard`.
int sentenceWords(const QStringList& heard)
{
    QStringList left = test::firstSentence.split(QLatin1Char(' '));
    int found = 0;
    for (const QString& word : heard)
        found += left.removeOne(word) ? 1 : 0;
    return found;
}

QStringList textsOf(const std::vector<RecognizedWord>& words)
{
    QStringList result;
    for (const RecognizedWord& word : words)
        result << word.text;
    return result;
}

// Sung notes and a staccato melody pass for speech on loudness and pitch
// alone (they dip, jump and have a pitch), and the recogniser makes words of
// them. The gate tells them from speech: they give no words, while a
// sentence over sung notes, and a whispered sentence (no pitch at all), keep
// every word the recogniser hears in the whole sound.
TEST(VoiceActivityTest, SongsGiveNoWordsWhileSpeechOverMusicOrWhisperedKeepsThem)
{
    std::mt19937 random(3);
    const test::Sound spoken = toSound(test::spokenSamples(test::firstSentence, 0.5));
    ASSERT_FALSE(spoken.empty());
    const auto [spokenFirst, spokenLast] = spokenPart(toSamples(spoken));
    const test::Sound sentence = test::scaled(spoken, 0.08);
    // Sung vowels with vibrato over a pad, then a staccato melody.
    test::Sound songs = test::songs()[1].make(6, random);
    const test::Sound staccato = test::songs()[2].make(6, random);
    songs.insert(songs.end(), staccato.begin(), staccato.end());
    const test::Sound sung = test::songs()[1].make(double(sentence.size()) / rate + 1, random);
    // The sentence cut between two stretches of a song (plucked chords with
    // drums): the song right before and after it is no speech.
    const test::Sound song = test::scaled(test::songs()[0].make(10, random), 0.08);
    const auto besideOffset = int64_t(song.size() / 2);
    test::Sound beside(song.begin(), song.begin() + besideOffset);
    beside.insert(beside.end(), sentence.begin(), sentence.end());
    beside.insert(beside.end(), song.begin() + besideOffset, song.end());
    struct Case {
        const char* name;
        test::Sound sound;
        bool spoken;
        int64_t offset = 0; // where the sentence starts in the sound
        bool music = false; // whether music alone is right before and after it
    };
    const Case cases[] = {
        {"sung notes and a staccato melody", test::scaled(songs, 0.08), false},
        {"speech over sung notes 10 dB under it", test::mixed(sentence, sung, -10), true},
        {"whispered speech", test::scaled(test::whispered(sentence, random), 0.08), true},
        {"speech between stretches of a song", beside, true, besideOffset, true},
    };
    SpeechRecognizer recognizer({});
    for (const Case& c : cases) {
        const std::vector<int16_t> samples = toSamples(c.sound);
        const std::vector<VoiceActivity::Region> regions = speechIn(samples);
        QStringList heard;
        for (const VoiceActivity::Region& region : regions) {
            const std::vector<RecognizedWord> words = recognizer.recognize(
                std::span(samples).subspan(size_t(region.first), size_t(region.end - region.first)));
            heard << textsOf(words);
            // Every word heard lies within half a second of the sentence.
            for (const RecognizedWord& word : words) {
                const double start = double(region.first) / rate + word.start;
                const double end = double(region.first) / rate + word.end;
                EXPECT_GE(start, double(c.offset + spokenFirst) / rate - 0.5) << c.name << ": " << word.text.toStdString();
                EXPECT_LE(end, double(c.offset + spokenLast) / rate + 0.5) << c.name << ": " << word.text.toStdString();
            }
        }
        if (!c.spoken) {
            EXPECT_TRUE(regions.empty()) << c.name;
            EXPECT_TRUE(heard.isEmpty()) << c.name << ": " << heard.join(' ').toStdString();
            continue;
        }
        // The whole sentence is speech, and the words heard in it are those
        // heard in the whole sound.
        ASSERT_FALSE(regions.empty()) << c.name;
        EXPECT_LE(regions.front().first, c.offset + spokenFirst) << c.name;
        EXPECT_GE(regions.back().end, c.offset + spokenLast) << c.name;
        if (c.music) {
            EXPECT_GE(regions.front().first, c.offset + spokenFirst - rate) << c.name;
            EXPECT_LE(regions.back().end, c.offset + spokenLast + rate) << c.name;
        }
        const QStringList whole = textsOf(recognizer.recognize(samples));
        EXPECT_GE(sentenceWords(heard), std::max(3, sentenceWords(whole) - 1))
            << c.name << ": " << heard.join(' ').toStdString() << " | whole: " << whole.join(' ').toStdString();
    }
}

} // namespace
} // namespace olvo
