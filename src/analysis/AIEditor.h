#pragma once

#include "analysis/AutoTrimmer.h"
#include "platform/speech/LocalLanguageModel.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace olvo {

// Asks the language model on this computer, as an editor would, which
// sentences of a transcript should go and what the video is about. Holds no
// state but the last availability it saw, which `unavailableReason` reads.
struct AutoTrimmer::AIEditor {
    static const QString instructions;
    static constexpr int chunkSize = 45; // sentences per request

    // The structured answer of one request.
    struct Cut {
        int sentence = 0;
        QString reason;
    };
    struct Review {
        QString purpose;
        QList<Cut> cuts;
    };
    // The JSON schema of a Review, as the request states it.
    static QByteArray reviewSchema();
    // A Review from the model's JSON; nothing when a property is missing or
    // of the wrong type (a sentence number must be a whole number).
    static std::optional<Review> decodeReview(const QByteArray& json);

    // One line per sentence of the chunk: "[n] words…", n counted over the
    // whole transcript.
    static QString prompt(const QList<Sentence>& sentences, qsizetype first, qsizetype count);

    // Answers one prompt with the model's JSON text, or throws.
    using Ask = std::function<QCoro::Task<QByteArray>(const QString& prompt)>;
    using Diagnostic = std::function<void(const QString& line)>;

    struct Result {
        std::optional<QString> purpose;
        QList<TrimSuggestion> picks; // kind ai, in the order answered
    };
    // Asks chunk after chunk; a chunk whose request fails or whose answer
    // does not decode adds nothing, and a cut whose number lies outside its
    // chunk is ignored — each such chunk with one "Olvo: " line.
    // One request at a time, never in parallel.
    static QCoro::Task<Result> review(QList<Sentence> sentences, Ask ask, Diagnostic diagnostic = {});
    // The same with `modelName` of the server at `model`'s address.
    static QCoro::Task<Result> review(QList<Sentence> sentences, LocalLanguageModel model, QString modelName,
                                      Diagnostic diagnostic = {});

    // Asks the server which model serves and remembers the answer for
    // `unavailableReason`.
    static QCoro::Task<LocalLanguageModel::Availability> checkAvailability(LocalLanguageModel model);
    // The same with the saved options.
    static QCoro::Task<LocalLanguageModel::Availability> refreshAvailability();

    // Empty when the model can be used (or has not been asked yet);
    // otherwise the sentence for the user, naming the address tried.
    static QString unavailableReason();
    static QString unavailableReason(const LocalLanguageModel::Availability& availability, const QString& address);
};

} // namespace olvo
