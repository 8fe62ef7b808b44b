#pragma once

#include "document/Enumeration.h"
#include "document/TranscriptLanguage.h"

#include <QString>

namespace olvo {

// How caption texts are shown: their letter case and whether punctuation is
// removed. The user's choice is remembered in the user defaults.
struct CaptionFormat {
    // The raw values are also the labels the captions panel shows.
    enum class LetterCase { asSpoken, lower, upper };

    LetterCase letterCase = LetterCase::asSpoken;
    bool removesPunctuation = false;

    static constexpr const char* kCaseKey = "olvo.captions.case";
    static constexpr const char* kNoPunctuationKey = "olvo.captions.noPunctuation";

    // The stored format: only the exact raw values "lowercase" and
    // "UPPERCASE" choose those cases; anything else is as spoken. A missing
    // or unreadable switch keeps punctuation.
    static CaptionFormat saved();
    // Writes both fields to their keys.
    void save() const;

    // The text without punctuation: letters, numbers and whitespace stay; an
    // apostrophe (' or ’) or a hyphen-minus stays only between two letters;
    // runs of whitespace become one space, none at either end.
    static QString stripPunctuation(const QString& text);

    // The shown text of a caption whose source (its words as transcribed) is
    // `source`: punctuation removed when asked, then the letter case; lower
    // case in English raises every lone "i" back to "I". Case mapping follows
    // Unicode's default rules, whatever the user's locale.
    QString captionText(const QString& source, TranscriptLanguage language) const;

    friend bool operator==(const CaptionFormat&, const CaptionFormat&) = default;
};

template <>
struct EnumCases<CaptionFormat::LetterCase> {
    static constexpr std::array<std::pair<CaptionFormat::LetterCase, std::string_view>, 3> cases{{
        {CaptionFormat::LetterCase::asSpoken, "As spoken"},
        {CaptionFormat::LetterCase::lower, "lowercase"},
        {CaptionFormat::LetterCase::upper, "UPPERCASE"},
    }};
};

} // namespace olvo
