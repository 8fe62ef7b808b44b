/*
 * Checks how the caption settings are read back from QSettings: what a fresh installation gives,
 * how older or unusable stored values are mapped, and that a saved language returns unchanged.
 * Each test starts from cleared settings, as values left by another would change the defaults seen
 * here.
 */
#include "analysis/CaptionGenerator.h"

#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace olvo {
namespace {

class CaptionSettingsTest : public testing::Test {
protected:
    void SetUp() override { test::clearSettingsOf(QStringLiteral("Olvo Caption Settings Tests")); }
};

TEST_F(CaptionSettingsTest, FreshInstallation)
{
    EXPECT_EQ(CaptionGenerator::savedLanguage(), TranscriptLanguage::english);
    EXPECT_EQ(CaptionGenerator::savedWordsPerCaption(), 5);
}

TEST_F(CaptionSettingsTest, WordsPerCaption)
{
    struct Case {
        QVariant words;
        QVariant split;
        int expected;
    };
    // 6 and 9 read as 14, while 3, 1 and -2 come back as stored. A 0 counts as not set, so the
    // older split key is used, and its 7 becomes 14 by the same rule. Text that is no number gives
    // the default of 5.
    const Case cases[] = {
        {14, {}, 14}, {9, {}, 14}, {6, {}, 14}, {3, {}, 3}, {1, {}, 1}, {-2, {}, -2},
        {{}, 2, 2}, {0, 4, 4}, {{}, 7, 14}, {QStringLiteral("3"), {}, 3}, {QStringLiteral("many"), {}, 5},
        {{}, {}, 5},
    };
    for (const Case& c : cases) {
        QSettings settings;
        settings.clear();
        // An invalid QVariant stands for a key that is absent, which is not the same as a stored
        // 0.
        if (c.words.isValid())
            settings.setValue(CaptionGenerator::kWordsKey, c.words);
        if (c.split.isValid())
            settings.setValue(CaptionGenerator::kLegacySplitKey, c.split);
        settings.sync();
        EXPECT_EQ(CaptionGenerator::savedWordsPerCaption(), c.expected)
            << c.words.toString().toStdString() << " / " << c.split.toString().toStdString();
    }
}

TEST_F(CaptionSettingsTest, Language)
{
    for (const TranscriptLanguage language : allCases<TranscriptLanguage>()) {
        CaptionGenerator::saveLanguage(language);
        EXPECT_EQ(CaptionGenerator::savedLanguage(), language);
    }
    // Reads the raw value left by the last turn of the loop, so German has to come last in
    // allCases.
    EXPECT_EQ(QSettings().value(CaptionGenerator::kLanguageKey).toString(), "de-DE");
    // A code must match whole and in its exact case; anything else falls back to English.
    for (const char* stored : {"fr", "FR-fr", "pt-PT", ""}) {
        QSettings().setValue(CaptionGenerator::kLanguageKey, QString::fromLatin1(stored));
        EXPECT_EQ(CaptionGenerator::savedLanguage(), TranscriptLanguage::english) << stored;
    }
    const std::pair<TranscriptLanguage, const char*> names[] = {
        {TranscriptLanguage::english, "English"}, {TranscriptLanguage::italian, "Italiano"},
        {TranscriptLanguage::spanish, "Español"}, {TranscriptLanguage::french, "Français"},
        {TranscriptLanguage::german, "Deutsch"},
    };
    for (const auto& [language, name] : names)
        EXPECT_EQ(CaptionGenerator::nativeName(language), QString::fromUtf8(name));
}

} // namespace
} // namespace olvo
