#pragma once

#include "document/TimeRange.h"
#include "document/Transform.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace olvo {

// A title or a caption on a text lane.
struct TextOverlay {
    QUuid id = QUuid::createUuid();
    QString text;
    TimeRange timelineRange;
    QString fontName = QStringLiteral("Helvetica-Bold");
    double fontSize = 32;
    QString colorHex = QStringLiteral("#FFFFFF");
    std::optional<QString> backgroundHex;
    qint64 alignment = 1; // 0 left, 1 centre, 2 right; drawn clamped to 0…2
    double shadow = 0.3;
    Transform transform;
    std::optional<QString> animationIn;
    std::optional<QString> animationOut;
    bool isCaption = false;
    std::optional<QString> captionSource;
    bool followsClips = true;
    qint64 lane = 0;

    // The text every new title starts with.
    static QString defaultTitleText() { return QStringLiteral("Enter text"); }

    // The most characters (Unicode code points) the words of a text may
    // have: far beyond any title or caption, and few enough that laying a
    // text out stays quick. Edits refuse longer words; a document that holds
    // longer ones is read with them cut to this length.
    static constexpr qsizetype maxLength = 5000;
    // The number of characters of `words`.
    static qsizetype length(const QString& words);
    // The sentence that refuses words longer than maxLength, or none when
    // they fit.
    static std::optional<QString> lengthRefusal(const QString& words);
    // Whether `text` and `captionSource` have at most maxLength characters.
    bool isWithinMaxLength() const;
    // Cuts `text` and `captionSource` to maxLength characters; whether the
    // text's words were cut.
    bool cutToMaxLength();
    // What the reader says after it cut the words of `count` texts.
    static QString cutSentence(qsizetype count);

    nlohmann::json encodeJSON() const;
    static TextOverlay decodeJSON(const nlohmann::json& json);

    friend bool operator==(const TextOverlay&, const TextOverlay&) = default;
};

// Cuts `words` to their first `count` characters (Unicode code points);
// whether anything was cut.
bool cutToCharacters(QString& words, qsizetype count);

// A count as the sentences of the document write it: "2,000".
QString countText(qsizetype n);

} // namespace olvo
