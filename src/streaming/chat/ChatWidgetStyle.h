#pragma once

#include "document/Enumeration.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace olvo {

// The background look of each chat line.
enum class ChatWidgetTheme { text, blackBox, bubble, neon };
// The typeface family and weight of nicknames and texts.
enum class ChatWidgetFont { system, systemBold, rounded, serif, monospaced };
// Which edge of the widget the lines hug.
enum class ChatWidgetAlignment { left, right };

// The persisted look of the chat widget drawn into the stream. A plain value
// compared field by field; nothing is validated when it is decoded or
// assigned, so every reader copes with any value. Stored as JSON text under
// "olvo.live.chatWidgetStyle".
struct ChatWidgetStyle {
    ChatWidgetTheme theme = ChatWidgetTheme::blackBox;
    ChatWidgetFont font = ChatWidgetFont::systemBold;
    QString textColorHex = QStringLiteral("#FFFFFF");
    std::optional<QString> nicknameColorHex; // none: an automatic colour per author
    double windowOpacity = 1.0;              // of the line backgrounds
    bool showsPlatformBadge = true;
    bool showsNickname = true;
    ChatWidgetAlignment alignment = ChatWidgetAlignment::left;
    bool chatLineBreak = false; // the nickname on a line of its own above the text
    bool disappearEffect = true;
    qint64 visibleLines = 5;
    double messageLifetime = 30; // seconds

    // Doubles compare numerically: a NaN is never equal.
    bool operator==(const ChatWidgetStyle&) const = default;

    static constexpr char settingsKey[] = "olvo.live.chatWidgetStyle";
    // Set once the one-time move of an 8-second lifetime to 30 seconds has run.
    static constexpr char lifetimeMigrationKey[] = "olvo.live.chatLifetime30";

    // The stored style, or the default style when nothing usable is stored
    // (nothing is written then). The first load of a stored style sets the
    // migration flag and, when its lifetime is exactly 8 s, turns it to 30 s
    // and saves it. Never fails.
    static ChatWidgetStyle load();
    // Writes the style under settingsKey; an encoding failure (a number that
    // is no finite number) writes nothing.
    void save() const;

    // The JSON form: one object with the twelve field names as keys;
    // "nicknameColorHex" only when there is one. Throws DocumentError for a
    // non-finite number.
    QByteArray toJson() const;
    // Strict: every key but "nicknameColorHex" present with a value of its
    // type and enumerations one of their raw values, else no value.
    // "nicknameColorHex" may be missing or null (no colour). Other keys are
    // ignored.
    static std::optional<ChatWidgetStyle> fromJson(const QByteArray& json);

    // The labels the style's editor shows for each case.
    static QString label(ChatWidgetTheme theme);
    static QString label(ChatWidgetFont font);
    static QString label(ChatWidgetAlignment alignment);
};

// The colour of "#RRGGBB" text: white space around it and one leading "#"
// allowed, then exactly six hexadecimal digits (either case); `fallback` for
// anything else. Opaque. Pure; any thread.
QColor hexColor(const QString& hex, const QColor& fallback);

// The automatic nickname colour of an author: one of eight fixed colours,
// always the same for the same name while the program runs.
QColor nicknameColor(const QString& author);
// The eight colours nicknameColor() picks from.
const std::array<QColor, 8>& nicknamePalette();

// The font the stream widget draws a case with, at `pixelSize` pixels. The
// system font is the program's sans-serif face (DejaVu Sans); "rounded" has
// no rounded design among the installed faces and is the bold system font;
// "serif" is the font table's face for "Georgia-Bold". Any thread.
QFont chatWidgetFont(ChatWidgetFont font, double pixelSize);

template <>
struct EnumCases<ChatWidgetTheme> {
    static constexpr std::array<std::pair<ChatWidgetTheme, std::string_view>, 4> cases{{
        {ChatWidgetTheme::text, "text"},
        {ChatWidgetTheme::blackBox, "blackBox"},
        {ChatWidgetTheme::bubble, "bubble"},
        {ChatWidgetTheme::neon, "neon"},
    }};
};

template <>
struct EnumCases<ChatWidgetFont> {
    static constexpr std::array<std::pair<ChatWidgetFont, std::string_view>, 5> cases{{
        {ChatWidgetFont::system, "system"},
        {ChatWidgetFont::systemBold, "systemBold"},
        {ChatWidgetFont::rounded, "rounded"},
        {ChatWidgetFont::serif, "serif"},
        {ChatWidgetFont::monospaced, "monospaced"},
    }};
};

template <>
struct EnumCases<ChatWidgetAlignment> {
    static constexpr std::array<std::pair<ChatWidgetAlignment, std::string_view>, 2> cases{{
        {ChatWidgetAlignment::left, "left"},
        {ChatWidgetAlignment::right, "right"},
    }};
};

} // namespace olvo

Q_DECLARE_METATYPE(olvo::ChatWidgetStyle)
