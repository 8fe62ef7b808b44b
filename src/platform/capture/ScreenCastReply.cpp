/*
 * Turns the portal's answers, already unpacked into PortalValue trees, into plain structs and
 * strings. Each reader first compares the signature that came with the one it expects, and only
 * then indexes into the tree or converts a value. A wrong type goes through wrongType() and
 * becomes a CaptureError, while a missing key is an error, a default or nothing, as the reader
 * decides. The functions share no changing state, so they can be called in any order.
 */
#include "platform/capture/ScreenCastReply.h"

#include "platform/capture/CaptureError.h"
#include "platform/system/OutsideText.h"

namespace olvo::ScreenCastReply {

namespace {

const QString vardictType = QStringLiteral("a{sv}");
const QString streamsType = QStringLiteral("a(ua{sv})");

// Does not return, so code after a call to it can rely on the type. All three texts go into one
// arg() call, so a percent sign in one of them is not filled in by the next.
[[noreturn]] void wrongType(const char* step, const QString& what, const QString& signature)
{
    throw CaptureError(CaptureError::Kind::captureFailed,
        QStringLiteral("%1: the desktop's %2 is of another type (%3)")
            .arg(QString::fromLatin1(step), what, outsideText(signature, 40)));
}

// The basic value of `key` in `vardict` when it is of type `type`; none
// when there is no such key; throws when it is of another type.
std::optional<QVariant> basicValue(const PortalValue& vardict, QStringView key, QStringView type, const char* step)
{
    // A key whose value is not a proper variant also counts as absent, because vardictValue()
    // gives null for it. The type is compared exactly: a "version" sent as "i" instead of "u"
    // throws.
    const PortalValue* value = vardictValue(vardict, key);
    if (!value)
        return std::nullopt;
    if (value->signature != type)
        wrongType(step, QStringLiteral("\"%1\"").arg(key), value->signature);
    return value->basic;
}

// Returns its own argument by reference, so the result lives only as long as the value passed in.
const PortalValue& vardictOf(const PortalValue& results, const char* step)
{
    if (results.signature != vardictType)
        wrongType(step, QStringLiteral("answer"), results.signature);
    return results;
}

} // namespace

// The pointer leads into `vardict` and holds only while that is alive and unchanged. For an entry
// "version" with a variant of 4, items[0] is the key, items[1] the "v", and the result is the "u"
// value inside it.
const PortalValue* vardictValue(const PortalValue& vardict, QStringView key)
{
    for (const PortalValue& entry : vardict.items) {
        // The size comes first, as the indexing after it depends on it. An entry without a string
        // key is passed over, not reported.
        if (entry.items.size() != 2 || entry.items[0].signature != QLatin1String("s"))
            continue;
        if (entry.items[0].basic.toString() != key)
            continue;
        const PortalValue& variant = entry.items[1];
        // The first entry with the key decides: when it is malformed the search ends, even if a
        // second one follows.
        if (variant.signature != QLatin1String("v") || variant.items.size() != 1)
            return nullptr;
        return &variant.items[0];
    }
    return nullptr;
}

Response readResponse(const std::vector<PortalValue>& arguments, const char* step)
{
    // Joined only for the error text: arguments of types "u" and "s" are reported as "us".
    QString signature;
    for (const PortalValue& argument : arguments)
        signature += argument.signature;
    if (arguments.size() != 2 || arguments[0].signature != QLatin1String("u") || arguments[1].signature != vardictType)
        wrongType(step, QStringLiteral("answer"), signature);
    return {arguments[0].basic.toUInt(), arguments[1]};
}

QString readRequestHandle(const std::vector<PortalValue>& arguments, const char* step)
{
    // Without arguments there is no signature to name, so the error text is built without touching
    // arguments[0].
    if (arguments.size() != 1 || arguments[0].signature != QLatin1String("o"))
        wrongType(step, QStringLiteral("request"), arguments.empty() ? QString() : arguments[0].signature);
    return arguments[0].basic.toString();
}

Properties readProperties(const std::vector<PortalValue>& arguments)
{
    const char* step = "reading the portal's properties";
    if (arguments.size() != 1)
        wrongType(step, QStringLiteral("properties"), QString());
    const PortalValue& properties = vardictOf(arguments[0], step);
    Properties read;
    // A portal that names no source types cannot share a screen, so this property is required. The
    // other two fall back to 0, with which open() sends neither a cursor mode nor a persist mode.
    const std::optional<QVariant> types = basicValue(properties, u"AvailableSourceTypes", u"u", step);
    if (!types)
        throw CaptureError(CaptureError::Kind::noPortal, QStringLiteral("the portal has no screen sharing"));
    read.sourceTypes = types->toUInt();
    read.cursorModes = basicValue(properties, u"AvailableCursorModes", u"u", step).value_or(0u).toUInt();
    read.version = basicValue(properties, u"version", u"u", step).value_or(0u).toUInt();
    return read;
}

QString readSessionHandle(const PortalValue& results)
{
    const char* step = "creating the session";
    const PortalValue& vardict = vardictOf(results, step);
    const PortalValue* handle = vardictValue(vardict, u"session_handle");
    // An object path since version 2 of the portal; a string before.
    if (handle && handle->signature != QLatin1String("s") && handle->signature != QLatin1String("o"))
        wrongType(step, QStringLiteral("\"session_handle\""), handle->signature);
    // A missing key and an empty handle end in the same error; both types allowed above hold their
    // text in `basic`.
    const QString path = handle ? handle->basic.toString() : QString();
    if (path.isEmpty())
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("the portal gave no session"));
    return path;
}

Started readStarted(const PortalValue& results)
{
    const char* step = "starting to share";
    const PortalValue& vardict = vardictOf(results, step);
    const PortalValue* streams = vardictValue(vardict, u"streams");
    if (streams && streams->signature != streamsType)
        wrongType(step, QStringLiteral("\"streams\""), streams->signature);
    // A missing list and an empty one mean the same; past this line front() is valid.
    if (!streams || streams->items.empty())
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("the desktop shared nothing"));
    const PortalValue& first = streams->items.front();
    if (first.items.size() != 2)
        wrongType(step, QStringLiteral("\"streams\""), first.signature);
    Started started;
    started.stream.nodeId = first.items[0].basic.toUInt();
    for (const PortalValue& entry : first.items[1].items) {
        // Guards the two levels of indexing below: the entry's variant, then the one value inside
        // it.
        if (entry.items.size() != 2 || entry.items[1].items.size() != 1)
            continue;
        const PortalValue& value = entry.items[1].items[0];
        // Basic values only (source_type, id, mapping_id); the pairs (size,
        // position) are not used.
        if (value.items.empty() && value.basic.isValid())
            started.stream.properties.insert(entry.items[0].basic.toString(), value.basic);
    }
    // A token of another type fails the start, but a string that is no plain token only leaves
    // restoreToken empty, and the stream is still returned.
    const std::optional<QVariant> token = basicValue(vardict, u"restore_token", u"s", step);
    if (token)
        started.restoreToken = keptRestoreToken(token->toString()).value_or(QString());
    return started;
}

std::optional<QString> keptRestoreToken(const QString& token)
{
    // The limit itself is allowed: 256 characters pass, 257 do not.
    if (token.isEmpty() || token.size() > tokenLimit)
        return std::nullopt;
    // The range leaves out the space (0x20), control characters, DEL (0x7f) and everything beyond
    // ASCII, so "ab c" is refused at its third character.
    for (const QChar c : token)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return std::nullopt;
    return token;
}

} // namespace olvo::ScreenCastReply
