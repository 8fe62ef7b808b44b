#pragma once

#include "document/Enumeration.h"
#include "streaming/control/LiveFormat.h"
#include "streaming/scenes/LiveBox.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace olvo {

// One layer of a live scene. Every source carries every field whatever its
// kind; the kind says which of them matter (see the comments). Box,
// visibility, lock, fit and corner radius apply to every kind. The members'
// defaults are those of a new source.
struct LiveSource {
    enum class Kind { camera, display, window, image, text, color, chat, faceEffects };
    enum class Fit { fill, fit, stretch };

    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Source");
    Kind kind = Kind::color;
    LiveBox frame = LiveBox::fullCanvas();     // on the horizontal canvas
    std::optional<LiveBox> verticalFrame;      // none: derived from `frame`
    bool isVisible = true;                     // and on the vertical canvas unless verticalVisible says
    std::optional<bool> verticalVisible;       // none: as isVisible
    bool isLocked = false;
    Fit fit = Fit::fill;
    double cornerRadius = 0;
    bool mirrored = false;                     // camera
    std::optional<QString> deviceID;           // camera; none: the default camera
    std::optional<quint32> displayID;          // display; none: the main display
    std::optional<quint32> windowID;           // window
    std::optional<QString> windowTitle;        // window
    std::optional<QString> appName;            // window
    std::optional<QByteArray> imageBookmark;   // image: the reference to its file
    std::optional<QString> imageName;          // image
    QString text = QStringLiteral("Your text"); // text
    double fontSize = 64;                      // text: points on a canvas 1080 pixels high
    QString textColorHex = QStringLiteral("#FFFFFF");
    std::optional<QString> textBackgroundHex; // text: none, no box behind it
    QString colorHex = QStringLiteral("#FD2959"); // color
    // display, window: the desktop's permission to share the same display or
    // window again without asking (Wayland sessions), renewed at each start.
    std::optional<QString> restoreToken;

    bool operator==(const LiveSource&) const = default;

    // What a stored source may hold; a number outside is brought to the
    // nearest end when it is read.
    static constexpr double maxPosition = 10; // boxes may sit partly or wholly off the canvas
    static constexpr double maxSize = 20;
    static constexpr double maxCornerRadius = 4096;
    static constexpr double minFontSize = 1;
    static constexpr double maxFontSize = 1000;

    // The box in a format: `frame`, or on the vertical canvas
    // `verticalFrame` when set, else the one derived from `frame`.
    LiveBox box(LiveFormat format) const;
    // Whether the source shows in a format.
    bool isShown(LiveFormat format) const;

    // The capture feed the source needs ("camera:<device or default>",
    // "display:<id or main>", "window:<id>"); sources with equal keys share
    // one feed. None for a window without id and every other kind.
    std::optional<QString> feedKey() const;

    // A new Chat source at (x, y) of the standard chat size times `scale`,
    // kept inside the canvas to the right and below.
    static LiveSource chatSource(double x, double y, double scale);

    // ---- Content (LiveSourceContent.cpp) ----------------------------------

    // The largest picture side an image source is read at and a text tile
    // is drawn at; larger ones give no picture.
    static constexpr int maxPictureSide = 8192;

    // The reference kept in imageBookmark for an image file: its absolute
    // path. Empty for an empty path.
    static QByteArray bookmarkFor(const QString& path);
    // The picture of an image source, read afresh from the file its
    // bookmark names. None without a bookmark, for a file that is gone, not
    // a regular file, not a readable image or larger than maxPictureSide on
    // a side.
    std::optional<QImage> loadImage() const;
    // The tile of a text source for a canvas `canvasHeight` pixels high:
    // the text (a space when empty) in a heavy sans of fontSize × height ÷
    // 1080 pixels (at least 6), centred, in textColorHex with a soft dark
    // shadow, with a margin around it, over a rounded box in
    // textBackgroundHex when set. None when the tile would be empty or
    // larger than maxPictureSide on a side.
    std::optional<QImage> renderText(double canvasHeight) const;

    // The vertical-canvas box matching a horizontal-canvas box: 1.6 times as
    // wide relative to its canvas, the same shape in pixels and centre, kept
    // inside the canvas; a box of nearly the whole canvas stays whole.
    static LiveBox derivedVerticalFrame(const LiveBox& horizontal);
    // The inverse: the horizontal-canvas box matching a vertical-canvas box.
    static LiveBox derivedHorizontalFrame(const LiveBox& vertical);

    // The 23 keys in field order, absent optionals left out, then
    // "restoreToken" when there is one (readers that do not know it skip
    // it); a box is [[x, y], [width, height]], the bookmark Base64 text. Throws
    // DocumentError for a number that is not finite.
    nlohmann::json toJson() const;
    // Reads each key on its own: a key that is missing, null or unreadable
    // takes its fallback (the defaults above, a fresh id, the name "Source",
    // kind `color`) and the rest are kept; an unreadable optional is absent.
    // Numbers are clamped to the ranges above; a restore token that is no
    // plain token is dropped. None when the value is not an object.
    static std::optional<LiveSource> fromJson(const nlohmann::json& value);
};

template <>
struct EnumCases<LiveSource::Kind> {
    static constexpr std::array<std::pair<LiveSource::Kind, std::string_view>, 8> cases{{
        {LiveSource::Kind::camera, "camera"},
        {LiveSource::Kind::display, "display"},
        {LiveSource::Kind::window, "window"},
        {LiveSource::Kind::image, "image"},
        {LiveSource::Kind::text, "text"},
        {LiveSource::Kind::color, "color"},
        {LiveSource::Kind::chat, "chat"},
        {LiveSource::Kind::faceEffects, "faceEffects"},
    }};
};

template <>
struct EnumCases<LiveSource::Fit> {
    static constexpr std::array<std::pair<LiveSource::Fit, std::string_view>, 3> cases{{
        {LiveSource::Fit::fill, "fill"},
        {LiveSource::Fit::fit, "fit"},
        {LiveSource::Fit::stretch, "stretch"},
    }};
};

} // namespace olvo
