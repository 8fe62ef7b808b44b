// The store's transcript cache: one transcript of the timeline, kept under
// the key of its language and of the timeline's sound.
#include "document/EditorStore.h"

#include <QPointer>

#include <stdexcept>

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

QCoro::Task<QList<TranscriptWord>> EditorStore::transcribeTimeline(TranscriptLanguage language,
                                                                 TranscriptionControl control)
{
    if (auto cached = cachedTranscriptWords(language))
        co_return *cached;
    if (!m_transcriber)
        throw std::logic_error("The editing store has no transcriber.");
    const Project source = m_project;
    // The transcriber is copied: the store may be given another meanwhile.
    const TimelineTranscriber transcriber = m_transcriber;
    // The store may go while the words are heard (the program quits).
    const QPointer<EditorStore> self(this);
    QList<TranscriptWord> words = co_await transcriber(source, language, std::move(control));
    if (self)
        self->rememberTranscript(words, source, language);
    co_return words;
}

void EditorStore::setTranscriber(TimelineTranscriber transcriber)
{
    m_transcriber = std::move(transcriber);
}

} // namespace olvo
