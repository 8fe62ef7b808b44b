/*
 * Stores the chat widget's look as JSON text in the settings, reads it back, and turns its values
 * into the colours, fonts and labels that are drawn or shown. load() takes the stored text through
 * fromJson() and moves an old lifetime once; save() writes the record back under the same key.
 * Decoding checks that fields are there and of their type, not that their values make sense, so
 * colour text is resolved later by hexColor() with a fallback. A key added or renamed has to
 * change in toJson() and fromJson() together.
 */
#include "streaming/chat/ChatWidgetStyle.h"

#include "document/JsonValues.h"
#include "engine/FontTable.h"
#include "engine/Theme.h"
#include "streaming/control/StoredRecord.h"

#include <QHash>
#include <QSettings>

namespace olvo {

namespace {

const QString systemFamily = QStringLiteral("DejaVu Sans");
const QString monospacedFamily = QStringLiteral("DejaVu Sans Mono");

// Takes the font by value, so setting the weight leaves the caller's font as it was.
QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

} // namespace

ChatWidgetStyle ChatWidgetStyle::load()
{
    QSettings settings;
    const std::optional<QByteArray> text = stored::readJson(settings, settingsKey);
    // The flag stays unset on this path and the next, so the first load that finds a style it can
    // decode still runs the move.
    if (!text)
        return {};
    std::optional<ChatWidgetStyle> decoded = fromJson(*text);
    if (!decoded)
        return {};
    const QString flag = QString::fromLatin1(lifetimeMigrationKey);
    if (settings.value(flag).toBool())
        return *decoded;
    // The flag first: the move runs once, whatever the stored lifetime.
    settings.setValue(flag, true);
    // Written out before the style changes: if the program stops between here and save(), the
    // lifetime stays at 8 and later loads leave it alone.
    settings.sync();
    // 8 is exact in a double, so a stored 8 matches and 7.9 does not. An 8 saved once the flag is
    // set is kept as well.
    if (decoded->messageLifetime == 8) {
        decoded->messageLifetime = 30;
        decoded->save();
    }
    return *decoded;
}

void ChatWidgetStyle::save() const
{
    QSettings settings;
    stored::writeRecord(settings, settingsKey, *this);
    settings.sync();
}

QByteArray ChatWidgetStyle::toJson() const
{
    json::Json object{
        {"theme", json::writeEnum(theme)},
        {"font", json::writeEnum(font)},
        {"textColorHex", json::writeString(textColorHex)},
        {"windowOpacity", json::writeNumber(windowOpacity)},
        {"showsPlatformBadge", showsPlatformBadge},
        {"showsNickname", showsNickname},
        {"alignment", json::writeEnum(alignment)},
        {"chatLineBreak", chatLineBreak},
        {"disappearEffect", disappearEffect},
        {"visibleLines", json::writeInteger(visibleLines)},
        {"messageLifetime", json::writeNumber(messageLifetime)},
    };
    // Without a colour the key is left out, which fromJson() reads back as none.
    if (nicknameColorHex)
        object["nicknameColorHex"] = json::writeString(*nicknameColorHex);
    return QByteArray::fromStdString(object.dump());
}

std::optional<ChatWidgetStyle> ChatWidgetStyle::fromJson(const QByteArray& text)
{
    // With exceptions turned off, malformed text gives a discarded value that is no object, so it
    // takes the same way out as a JSON array or number.
    const json::Json object = json::Json::parse(text.toStdString(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto theme = json::readEnum<ChatWidgetTheme>(json::member(object, "theme"));
    const auto font = json::readEnum<ChatWidgetFont>(json::member(object, "font"));
    const auto textColorHex = json::readString(json::member(object, "textColorHex"));
    const auto windowOpacity = json::readNumber(json::member(object, "windowOpacity"));
    const auto showsPlatformBadge = json::readBool(json::member(object, "showsPlatformBadge"));
    const auto showsNickname = json::readBool(json::member(object, "showsNickname"));
    const auto alignment = json::readEnum<ChatWidgetAlignment>(json::member(object, "alignment"));
    const auto chatLineBreak = json::readBool(json::member(object, "chatLineBreak"));
    const auto disappearEffect = json::readBool(json::member(object, "disappearEffect"));
    const auto visibleLines = json::readInteger(json::member(object, "visibleLines"));
    const auto messageLifetime = json::readNumber(json::member(object, "messageLifetime"));
    // One missing or mistyped field rejects the whole style, and load() then returns the defaults
    // instead of a mixture. A further key required here would do the same to styles stored without
    // it.
    if (!theme || !font || !textColorHex || !windowOpacity || !showsPlatformBadge || !showsNickname || !alignment ||
        !chatLineBreak || !disappearEffect || !visibleLines || !messageLifetime)
        return std::nullopt;

    std::optional<QString> nicknameColorHex;
    if (const json::Json* nickname = json::member(object, "nicknameColorHex"); nickname && !nickname->is_null()) {
        nicknameColorHex = json::readString(nickname);
        if (!nicknameColorHex)
            return std::nullopt; // present, but no text
    }
    // The values go in by position and must follow the order of the fields in the struct; two
    // neighbouring bools swapped here would still compile.
    return ChatWidgetStyle{*theme,         *font,          *textColorHex,    nicknameColorHex,
                           *windowOpacity, *showsPlatformBadge, *showsNickname, *alignment,
                           *chatLineBreak, *disappearEffect,    *visibleLines,  *messageLifetime};
}

QString ChatWidgetStyle::label(ChatWidgetTheme theme)
{
    switch (theme) {
    case ChatWidgetTheme::text:
        return QStringLiteral("Text");
    case ChatWidgetTheme::blackBox:
        return QStringLiteral("Black box");
    case ChatWidgetTheme::bubble:
        return QStringLiteral("Bubble");
    case ChatWidgetTheme::neon:
        // The last case shares the return after the switch, so a value outside the enumeration
        // gets a label too.
        break;
    }
    return QStringLiteral("Neon");
}

QString ChatWidgetStyle::label(ChatWidgetFont font)
{
    switch (font) {
    case ChatWidgetFont::system:
        return QStringLiteral("System");
    case ChatWidgetFont::systemBold:
        return QStringLiteral("System Bold");
    case ChatWidgetFont::rounded:
        return QStringLiteral("Rounded");
    case ChatWidgetFont::serif:
        return QStringLiteral("Serif");
    case ChatWidgetFont::monospaced:
        break;
    }
    return QStringLiteral("Monospaced");
}

QString ChatWidgetStyle::label(ChatWidgetAlignment alignment)
{
    return alignment == ChatWidgetAlignment::left ? QStringLiteral("Align left") : QStringLiteral("Align right");
}

QColor hexColor(const QString& hex, const QColor& fallback)
{
    const std::optional<std::uint32_t> rgb = rgbFromHex(hex);
    if (!rgb)
        return fallback;
    // The top byte is the alpha: the digits FF8000 become 0xFFFF8000, opaque orange.
    return QColor::fromRgb(QRgb(0xFF000000u | *rgb));
}

const std::array<QColor, 8>& nicknamePalette()
{
    static const std::array<QColor, 8> palette{
        QColor::fromRgbF(1.0f, 0.55f, 0.3f),  QColor::fromRgbF(0.4f, 0.85f, 0.55f),
        QColor::fromRgbF(0.45f, 0.65f, 1.0f), QColor::fromRgbF(1.0f, 0.45f, 0.75f),
        QColor::fromRgbF(0.65f, 0.55f, 1.0f), QColor::fromRgbF(1.0f, 0.8f, 0.3f),
        QColor::fromRgbF(0.35f, 0.85f, 0.85f), QColor::fromRgbF(1.0f, 0.5f, 0.5f),
    };
    return palette;
}

QColor nicknameColor(const QString& author)
{
    // An unsigned hash: every value has a place in the palette.
    const size_t hash = qHash(author, size_t(0));
    // The seed is fixed, so a name keeps its colour. A hash of 21 gives 21 % 8 = 5, the sixth
    // entry; reordering the palette therefore recolours authors.
    return nicknamePalette()[hash % nicknamePalette().size()];
}

QFont chatWidgetFont(ChatWidgetFont font, double pixelSize)
{
    switch (font) {
    case ChatWidgetFont::system:
        return weighted(fontForName(systemFamily, pixelSize), QFont::Medium);
    case ChatWidgetFont::systemBold:
    case ChatWidgetFont::rounded:
        // Both cases take the bold return after the switch, as does a value outside the
        // enumeration.
        break;
    case ChatWidgetFont::serif:
        return fontForName(QStringLiteral("Georgia-Bold"), pixelSize);
    case ChatWidgetFont::monospaced:
        return weighted(fontForName(monospacedFamily, pixelSize), QFont::DemiBold);
    }
    return weighted(fontForName(systemFamily, pixelSize), QFont::Bold);
}

} // namespace olvo
