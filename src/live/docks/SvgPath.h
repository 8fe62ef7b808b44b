#pragma once

#include <QByteArray>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <optional>

namespace olvo {

// SVG path data (SVG 1.1 syntax) drawn without any image file: the parser,
// its number reader, a process-wide cache of parsed paths, and the fitting
// of a square view box into a rectangle.

// Reads one number at `cursor` (separators skipped first) and moves the
// cursor after it; nothing (cursor back where the number began) when there
// is none: "1-2" holds 1 and −2, "0.5.5" holds 0.5 and 0.5, "1e" is none.
std::optional<double> readSVGNumber(const QByteArray& data, qsizetype& cursor);

// The path the data describes, up to the first thing it cannot read;
// malformed data never fails.
QPainterPath parseSVGPath(const QByteArray& data);

// The parsed path of a path text: parsed once per process (outside the
// cache's lock), then copied from the cache. Callable from any thread.
QPainterPath cachedSVGPath(const QString& path);

// The path of `path` with its square view box of side `viewBox` fitted into
// `rect` and centred.
QPainterPath svgShapePath(const QString& path, double viewBox, const QRectF& rect);

} // namespace olvo
