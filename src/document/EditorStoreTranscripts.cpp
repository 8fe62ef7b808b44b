// The store's transcript cache: one transcript of the timeline, kept under
// the key of its language and of the timeline's sound.
#include "document/EditorStore.h"

namespace olvo {

QString EditorStore::transcriptKey(TranscriptLanguage language, const Project& project)
{
    return rawValue(language) + QLatin1Char('|') + project.transcriptSignature();
}

std::optional<QList<TranscriptWord>> EditorStore::cachedTranscriptWords(TranscriptLanguage language) const
{
    if (!m_cachedTranscript || m_cachedTranscript->signature != transcriptKey(language, m_project))
        return std::nullopt;
    return m_cachedTranscript->words;
}

void EditorStore::rememberTranscript(const QList<TranscriptWord>& words, const Project& source,
                                     TranscriptLanguage language)
{
    // The timeline's sound changed while `source` was transcribed: the words
    // no longer describe it.
    if (source.transcriptSignature() != m_project.transcriptSignature())
        return;
    m_cachedTranscript = CachedTranscript{transcriptKey(language, source), words};
    emit cachedTranscriptChanged();
}

} // namespace olvo
