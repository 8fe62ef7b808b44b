/*
 * Checks how caption text is made from spoken text and how the chosen format is kept in QSettings.
 * The first test feeds strings straight to stripPunctuation, the second goes through captionText,
 * where letter case, punctuation and language meet, and the third writes raw settings values and
 * reads them back with saved(). Inputs and expected texts are UTF-8 literals decoded with
 * fromUtf8, and a failing text case prints its input.
 */
#include "document/CaptionFormat.h"

#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace olvo {
namespace {

using LetterCase = CaptionFormat::LetterCase;

TEST(CaptionFormatTest, StripPunctuation)
{
    // An apostrophe or hyphen stays when it stands between two letters, as in don't and
    // well-known; x-1 becomes x1 because a digit is not a letter. A removed mark leaves no space
    // behind, so 3.5 becomes 35, and the spaces on both sides of a lone dash shrink to one.
    const std::pair<const char*, const char*> cases[] = {
        {"Hello, world!", "Hello world"},
        {"don't stop", "don't stop"},
        {"it\u2019s a well-known fact", "it\u2019s a well-known fact"},
        {"'quoted' words", "quoted words"},
        {"trailing' -lead", "trailing lead"},
        {"well - then", "well then"},
        {"a \u2014 dash and \u2013 another", "a dash and another"},
        {"3.5 kg, 100% sure", "35 kg 100 sure"},
        {"x-1 and 1-x", "x1 and 1x"},
        {"...?!", ""},
        {"two   words\n\tthree", "two words three"},
        {"  padded  ", "padded"},
        {"Café naïve Ελληνικά 日本語", "Café naïve Ελληνικά 日本語"},
        {"smile \U0001F600 and $5 #tag @you", "smile and 5 tag you"},
        {"e\u0301t\u00e9", "e\u0301t\u00e9"}, // a combining accent stays on its letter
        {"\u0665\u0666 Arabic-Indic digits", "\u0665\u0666 Arabic-Indic digits"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(CaptionFormat::stripPunctuation(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
}

TEST(CaptionFormatTest, CaptionTextFollowsFormatAndLanguage)
{
    struct Case {
        const char* source;
        CaptionFormat format;
        TranscriptLanguage language;
        const char* expected;
    };
    const Case cases[] = {
        {"I think i can", {LetterCase::lower, false}, TranscriptLanguage::english, "I think I can"},
        {"I think i can", {LetterCase::lower, false}, TranscriptLanguage::italian, "i think i can"},
        {"SO I THINK i CAN", {LetterCase::lower, false}, TranscriptLanguage::english, "so I think I can"},
        {"i'm in it, i-", {LetterCase::lower, false}, TranscriptLanguage::english, "I'm in it, I-"},
        {"Hi, I'm here.", {LetterCase::lower, true}, TranscriptLanguage::english, "hi I'm here"},
        {"don't stop", {LetterCase::upper, false}, TranscriptLanguage::english, "DON'T STOP"},
        {"straße", {LetterCase::upper, false}, TranscriptLanguage::german, "STRASSE"},
        {"Hello, World!", {LetterCase::asSpoken, true}, TranscriptLanguage::english, "Hello World"},
        {"Hello, World!", {LetterCase::asSpoken, false}, TranscriptLanguage::english, "Hello, World!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.format.captionText(QString::fromUtf8(c.source), c.language), QString::fromUtf8(c.expected))
            << c.source;
}

TEST(CaptionFormatTest, SavedFormatReadsOnlyExactValues)
{
    test::clearSettingsOf(QStringLiteral("Olvo Caption Format Tests"));
    EXPECT_EQ(CaptionFormat::saved(), CaptionFormat{});

    struct Case {
        QVariant letterCase;
        QVariant noPunctuation;
        CaptionFormat expected;
    };
    // Case names match by exact spelling, so "Lowercase" and "upper" fall back to as spoken. The
    // flag takes a bool or the text "true"; "yes" and the number 1 read as off.
    const Case cases[] = {
        {QStringLiteral("lowercase"), true, {LetterCase::lower, true}},
        {QStringLiteral("UPPERCASE"), QStringLiteral("true"), {LetterCase::upper, true}},
        {QStringLiteral("Lowercase"), false, {LetterCase::asSpoken, false}},
        {QStringLiteral("upper"), QStringLiteral("false"), {LetterCase::asSpoken, false}},
        {QStringLiteral("As spoken"), QStringLiteral("yes"), {LetterCase::asSpoken, false}},
        {3, 1, {LetterCase::asSpoken, false}},
    };
    for (const Case& c : cases) {
        QSettings settings;
        settings.setValue(CaptionFormat::kCaseKey, c.letterCase);
        settings.setValue(CaptionFormat::kNoPunctuationKey, c.noPunctuation);
        settings.sync();
        EXPECT_EQ(CaptionFormat::saved(), c.expected) << c.letterCase.toString().toStdString();
    }

    for (const CaptionFormat format : {CaptionFormat{LetterCase::upper, true}, CaptionFormat{LetterCase::lower, false},
                                       CaptionFormat{LetterCase::asSpoken, true}}) {
        format.save();
        EXPECT_EQ(CaptionFormat::saved(), format);
    }
    // Pins the stored spelling itself: the round trip above would still pass if save() and saved()
    // changed their text together, and formats stored earlier would then no longer be recognised.
    CaptionFormat{LetterCase::lower, true}.save();
    EXPECT_EQ(QSettings().value(CaptionFormat::kCaseKey).toString(), "lowercase");
}

} // namespace
} // namespace olvo
