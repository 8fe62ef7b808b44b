#pragma once

#include "platform/capture/ScreenCastPortal.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

namespace olvo {

// A D-Bus value as the desktop's portal sent it, before anything trusts its
// type: its signature as sent ("u", "a{sv}", "a(ua{sv})", ...) and its
// content. A basic value (a number, a boolean, a string, an object path or
// signature as a QString) is in `basic`; an array's elements, a
// structure's fields, a dict entry's key and value and a variant's one
// value are in `items`.
struct PortalValue {
    QString signature;
    QVariant basic;
    std::vector<PortalValue> items;
};

// Reads what the portal answers, checking the type of every value before
// it is used: a value of another type makes a CaptureError (captureFailed)
// that names the step and the type that came, never a crash. Pure: no bus.
namespace ScreenCastReply {

// How much of the portal's own texts an error keeps.
inline constexpr qsizetype textLimit = 200;
// The longest restore token kept; the desktops' own are UUIDs.
inline constexpr qsizetype tokenLimit = 256;

// A Response signal (code, results): its arguments as sent.
struct Response {
    std::uint32_t code = 0;
    PortalValue results; // a{sv}
};
Response readResponse(const std::vector<PortalValue>& arguments, const char* step);

// The request handle a method call of a request answers with (one object
// path).
QString readRequestHandle(const std::vector<PortalValue>& arguments, const char* step);

// The ScreenCast interface's properties (the answer to GetAll, an a{sv}).
struct Properties {
    std::uint32_t sourceTypes = 0;
    std::uint32_t cursorModes = 0;
    std::uint32_t version = 0;
};
Properties readProperties(const std::vector<PortalValue>& arguments);

// The session handle of CreateSession's results.
QString readSessionHandle(const PortalValue& results);

// What Start's results give: the first stream (its node and its
// properties of a basic type) and the restore token, when it is one to
// keep (see keptRestoreToken).
struct Started {
    PortalStream stream;
    QString restoreToken;
};
Started readStarted(const PortalValue& results);

// `token` when it is a plain token worth keeping and handing back: 1 to
// tokenLimit printable ASCII characters; none otherwise (the next start
// asks the user again).
std::optional<QString> keptRestoreToken(const QString& token);

// The value of `key` in a vardict (a{sv}), out of its variant; null when
// there is none. The vardict's own type is not checked here.
const PortalValue* vardictValue(const PortalValue& vardict, QStringView key);

} // namespace ScreenCastReply

} // namespace olvo
