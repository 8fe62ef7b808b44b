#pragma once

#include "document/Enumeration.h"

namespace olvo {

// The languages speech is transcribed in, in the order choosers list them.
// The raw value is the locale identifier; it also heads the key of the
// editing store's transcript cache.
enum class TranscriptLanguage { english, italian, spanish, french, german };

template <>
struct EnumCases<TranscriptLanguage> {
    static constexpr std::array<std::pair<TranscriptLanguage, std::string_view>, 5> cases{{
        {TranscriptLanguage::english, "en-US"},
        {TranscriptLanguage::italian, "it-IT"},
        {TranscriptLanguage::spanish, "es-ES"},
        {TranscriptLanguage::french, "fr-FR"},
        {TranscriptLanguage::german, "de-DE"},
    }};
};

} // namespace olvo
