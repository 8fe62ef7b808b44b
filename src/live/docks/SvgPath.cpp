/*
 * Turns SVG path data into a QPainterPath and fits it into a rectangle. svgShapePath() takes the
 * parsed outline from a cache keyed by the path string and only scales and moves it. The parser
 * walks the bytes with one cursor, which the number and flag readers move past what they accept.
 * Malformed data ends the parse without an error, and the segments before it are kept.
 */
#include "live/docks/SvgPath.h"

#include <QHash>
#include <QTransform>

#include <cmath>
#include <mutex>

namespace olvo {

namespace {

bool isSeparator(char c)
{
    return c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\t';
}

void skipSeparators(const QByteArray& data, qsizetype& cursor)
{
    while (cursor < data.size() && isSeparator(data[cursor]))
        ++cursor;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A flag is a single character, because SVG lets flags run into what follows. In "a5 5 0 0110 10"
// the digits 0110 are flag 0, flag 1 and x = 10; a number reader would swallow all four.
std::optional<bool> readFlag(const QByteArray& data, qsizetype& cursor)
{
    skipSeparators(data, cursor);
    if (cursor >= data.size() || (data[cursor] != '0' && data[cursor] != '1'))
        return std::nullopt;
    return data[cursor++] == '1';
}

double angleBetween(QPointF u, QPointF v)
{
    const double lengths = std::hypot(u.x(), u.y()) * std::hypot(v.x(), v.y());
    // A vector of no length has no direction; a cosine of 1 makes its angle 0 and avoids dividing
    // by zero.
    double cosine = lengths > 0 ? (u.x() * v.x() + u.y() * v.y()) / lengths : 1;
    // Rounding can push the quotient just past 1, where acos would give NaN.
    cosine = std::clamp(cosine, -1.0, 1.0);
    const double angle = std::acos(cosine);
    // The cross product gives the sign: from (1, 0) to (0, 1) it is 1, so the angle is +90
    // degrees.
    return u.x() * v.y() - u.y() * v.x() < 0 ? -angle : angle;
}

// The elliptical arc from the current point to p1, drawn with cubic curves.
void addArc(QPainterPath& path, QPointF p0, double rx, double ry, double rotation, bool largeArc, bool sweep, QPointF p1)
{
    if (rx == 0 || ry == 0 || p0 == p1) {
        path.lineTo(p1);
        return;
    }
    const double phi = rotation * M_PI / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes, where the centre is easier to find.
    const double dx = (p0.x() - p1.x()) / 2, dy = (p0.y() - p1.y()) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = cosPhi * dy - sinPhi * dx;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // Radii too small to span both points are enlarged until they just do. With radii of 5 and
    // points 20 apart, lambda is 100 / 25 = 4, so both radii double to 10. Negative radii lose
    // their sign in either branch.
    if (lambda > 1) {
        rx = std::sqrt(lambda) * std::abs(rx);
        ry = std::sqrt(lambda) * std::abs(ry);
    } else {
        rx = std::abs(rx);
        ry = std::abs(ry);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // For a tiny denominator the division is replaced by multiplying with the inverse of the
    // threshold. After enlarging, the numerator is about zero and may round below it, hence the
    // max before the root.
    const double q = den > 2.220446049250313e-16 ? num / den : num * 4503599627370496.0;
    double c = std::sqrt(std::max(q, 0.0));
    // Two ellipses pass through both points, with centres on opposite sides of the chord. The two
    // flags together pick one.
    if (largeArc == sweep)
        c = -c;
    const double cx1 = c * rx * y1 / ry, cy1 = -c * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (p0.x() + p1.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (p0.y() + p1.y()) / 2;
    const QPointF u((x1 - cx1) / rx, (y1 - cy1) / ry);
    const QPointF v((-x1 - cx1) / rx, (-y1 - cy1) / ry);
    const double theta1 = angleBetween({1, 0}, u);
    double delta = angleBetween(u, v);
    // The angle found is the shorter way round; the sweep flag fixes the direction. With sweep
    // set, -90 degrees becomes 270.
    if (sweep && delta < 0)
        delta += 2 * M_PI;
    else if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    if (!std::isfinite(delta) || !std::isfinite(theta1)) {
        path.lineTo(p1);
        return;
    }
    // Each curve covers at most a quarter turn, where a cubic follows an ellipse closely: 270
    // degrees gives three curves.
    const int n = std::max(1, int(std::ceil(std::abs(delta) / (M_PI / 2))));
    const double step = delta / n;
    // The handle length as a share of the derivative, about 0.552 for a quarter turn. It carries
    // the sign of the step, so arcs drawn backwards need no special case.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    const auto point = [&](double a) {
        return QPointF(cx + cosPhi * rx * std::cos(a) - sinPhi * ry * std::sin(a),
                       cy + sinPhi * rx * std::cos(a) + cosPhi * ry * std::sin(a));
    };
    const auto derivative = [&](double a) {
        return QPointF(-cosPhi * rx * std::sin(a) - sinPhi * ry * std::cos(a),
                       -sinPhi * rx * std::sin(a) + cosPhi * ry * std::cos(a));
    };
    for (int i = 0; i < n; ++i) {
        const double a1 = theta1 + i * step, a2 = a1 + step;
        path.cubicTo(point(a1) + k * derivative(a1), point(a2) - k * derivative(a2), point(a2));
    }
}

} // namespace

// Reads the longest number at the cursor, which may touch the next one: "1.5.5" gives 1.5 and then
// 0.5, "3-4" gives 3 and -4. On failure the cursor stays where the number should have begun, after
// any separators.
std::optional<double> readSVGNumber(const QByteArray& data, qsizetype& cursor)
{
    skipSeparators(data, cursor);
    const qsizetype begin = cursor;
    qsizetype i = cursor;
    const qsizetype size = data.size();
    if (i < size && (data[i] == '+' || data[i] == '-'))
        ++i;
    bool sawDot = false;
    if (i < size && isDigit(data[i])) {
    } else if (i + 1 < size && data[i] == '.' && isDigit(data[i + 1])) {
        sawDot = true;
        ++i;
    } else {
        cursor = begin;
        return std::nullopt;
    }
    while (i < size && isDigit(data[i]))
        ++i;
    if (!sawDot && i < size && data[i] == '.') {
        ++i;
        while (i < size && isDigit(data[i]))
            ++i;
    }
    if (i < size && (data[i] == 'e' || data[i] == 'E')) {
        ++i;
        if (i < size && (data[i] == '+' || data[i] == '-'))
            ++i;
        while (i < size && isDigit(data[i]))
            ++i;
    }
    bool ok = false;
    const double value = QByteArray(data.constData() + begin, i - begin).toDouble(&ok);
    if (!ok) {
        cursor = begin;
        return std::nullopt;
    }
    cursor = i;
    return value;
}

QPainterPath parseSVGPath(const QByteArray& data)
{
    static const QByteArray commands("MmLlHhVvCcSsQqTtAaZz");
    QPainterPath path;
    qsizetype cursor = 0;
    // The control points are kept for S and T, which mirror them. They count only while the
    // matching flag is set, that is, right after a curve of the same family.
    QPointF current, subpathStart, cubicControl, quadControl;
    char previous = 0;
    bool cubic = false, quad = false;

    skipSeparators(data, cursor);
    while (cursor < data.size()) {
        char command;
        if (commands.contains(data[cursor]))
            command = data[cursor++];
        else {
            // Numbers without a letter repeat the last command. At the start or after Z there is
            // nothing to repeat, and stopping also prevents an endless loop, as Z reads no input.
            if (!previous || previous == 'Z' || previous == 'z')
                break;
            command = previous;
        }
        const auto number = [&] { return readSVGNumber(data, cursor); };
        if (command == 'Z' || command == 'z') {
            path.closeSubpath();
            // A relative command after Z counts from the start of the closed subpath.
            current = subpathStart;
            cubic = quad = false;
            previous = command;
        } else {
            const bool relative = command >= 'a';
            const QPointF origin = relative ? current : QPointF();
            const char upper = char(relative ? command - 32 : command);
            bool nextCubic = false, nextQuad = false;
            QPointF end;
            if (upper == 'M' || upper == 'L' || upper == 'T') {
                const auto x = number();
                const auto y = x ? number() : std::nullopt;
                if (!y)
                    break;
                end = origin + QPointF(*x, *y);
                if (upper == 'M') {
                    path.moveTo(end);
                    subpathStart = end;
                    // Further pairs after a move are lines: "m1 1 2 2" moves to (1, 1) and draws a
                    // line to (3, 3).
                    command = relative ? 'l' : 'L';
                } else if (upper == 'L')
                    path.lineTo(end);
                else {
                    // The last control point mirrored in the current one: (5, 5) seen from (10, 0)
                    // gives (15, -5). Without a quadratic curve before it, the control point is
                    // the current point.
                    const QPointF control = quad ? 2 * current - quadControl : current;
                    path.quadTo(control, end);
                    quadControl = control;
                    nextQuad = true;
                }
            } else if (upper == 'H' || upper == 'V') {
                const auto value = number();
                if (!value)
                    break;
                end = upper == 'H' ? QPointF(origin.x() + *value, current.y()) : QPointF(current.x(), origin.y() + *value);
                path.lineTo(end);
            } else if (upper == 'C' || upper == 'S' || upper == 'Q') {
                const int count = upper == 'C' ? 6 : 4;
                double values[6];
                int read = 0;
                for (; read < count; ++read) {
                    const auto value = number();
                    if (!value)
                        break;
                    values[read] = *value;
                }
                // An incomplete set of values draws nothing.
                if (read < count)
                    break;
                if (upper == 'C') {
                    const QPointF c1 = origin + QPointF(values[0], values[1]);
                    const QPointF c2 = origin + QPointF(values[2], values[3]);
                    end = origin + QPointF(values[4], values[5]);
                    path.cubicTo(c1, c2, end);
                    cubicControl = c2;
                    nextCubic = true;
                } else if (upper == 'S') {
                    const QPointF c1 = cubic ? 2 * current - cubicControl : current;
                    const QPointF c2 = origin + QPointF(values[0], values[1]);
                    end = origin + QPointF(values[2], values[3]);
                    path.cubicTo(c1, c2, end);
                    cubicControl = c2;
                    nextCubic = true;
                } else {
                    const QPointF control = origin + QPointF(values[0], values[1]);
                    end = origin + QPointF(values[2], values[3]);
                    path.quadTo(control, end);
                    quadControl = control;
                    nextQuad = true;
                }
            } else { // A
                const auto rx = number();
                // Each value is read only if the one before it was, so testing the last covers all
                // seven.
                const auto ry = rx ? number() : std::nullopt;
                const auto rotation = ry ? number() : std::nullopt;
                const auto largeArc = rotation ? readFlag(data, cursor) : std::nullopt;
                const auto sweep = largeArc ? readFlag(data, cursor) : std::nullopt;
                const auto x = sweep ? number() : std::nullopt;
                const auto y = x ? number() : std::nullopt;
                if (!y)
                    break;
                end = origin + QPointF(*x, *y);
                addArc(path, current, *rx, *ry, *rotation, *largeArc, *sweep, end);
            }
            // Assigned only after the segment is drawn, since S, T and relative coordinates need
            // the previous state. Other commands clear both flags.
            cubic = nextCubic;
            quad = nextQuad;
            current = end;
            previous = command;
        }
        skipSeparators(data, cursor);
    }
    return path;
}

QPainterPath cachedSVGPath(const QString& path)
{
    static std::mutex lock;
    static QHash<QString, QPainterPath> cache;
    {
        std::lock_guard guard(lock);
        const auto found = cache.constFind(path);
        if (found != cache.constEnd())
            return *found;
    }
    // Parsing runs without the lock, so a long path does not hold up other threads. Two threads
    // may parse the same string at once; the second insert stores an equal result. Entries are
    // never removed.
    const QPainterPath parsed = parseSVGPath(path.toUtf8());
    std::lock_guard guard(lock);
    cache.insert(path, parsed);
    return parsed;
}

QPainterPath svgShapePath(const QString& path, double viewBox, const QRectF& rect)
{
    // The smaller side sets the scale and the rest is split evenly. A view box of 24 in a 48 × 24
    // rectangle at the origin gives scale 1 and an offset of (12, 0). The view box must not be
    // zero.
    const double s = std::min(rect.width(), rect.height()) / viewBox;
    const double tx = rect.left() + (rect.width() - viewBox * s) / 2;
    const double ty = rect.top() + (rect.height() - viewBox * s) / 2;
    return QTransform(s, 0, 0, s, tx, ty).map(cachedSVGPath(path));
}

} // namespace olvo
