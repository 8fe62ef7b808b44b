#include "ui/SymbolIcons.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <memory>

namespace olvo {

namespace {

// Symbol name → resource path of its SVG, read once from the table.
const QHash<QString, QString>& symbolTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> entries;
        QFile file(QStringLiteral(":/icons/symbols.tsv"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::printf("Olvo: the symbol table is missing from the program's resources\n");
            return entries;
        }
        QTextStream stream(&file);
        while (!stream.atEnd()) {
            const QString line = stream.readLine().trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList fields = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
            if (fields.size() != 2)
                continue;
            entries.insert(fields[0].trimmed(), QStringLiteral(":/icons/") + fields[1].trimmed());
        }
        return entries;
    }();
    return table;
}

QString resourcePath(const QString& symbolName)
{
    const QString path = symbolTable().value(symbolName);
    if (path.isEmpty()) {
        static QSet<QString> reported;
        if (!reported.contains(symbolName)) {
            reported.insert(symbolName);
            std::printf("Olvo: no icon for the symbol \"%s\"\n", qPrintable(symbolName));
        }
    }
    return path;
}

// The SVG drawn at `size` device pixels, then every drawn pixel recoloured to
// the tint with its coverage kept.
QPixmap renderTinted(const QString& path, QSize size, const QColor& tint)
{
    if (size.isEmpty())
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keep the drawing's aspect and centre it in the square.
        QSizeF drawn = renderer.defaultSize().isEmpty() ? QSizeF(size) : QSizeF(renderer.defaultSize());
        drawn.scale(QSizeF(size), Qt::KeepAspectRatio);
        const QRectF target((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2,
                            drawn.width(), drawn.height());
        renderer.render(&painter, target);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    return QPixmap::fromImage(image);
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString path, QColor tint) : m_path(std::move(path)), m_tint(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pixmap = this->scaledPixmap(rect.size(), mode, state, ratio);
        painter->drawPixmap(rect, pixmap);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QColor tint = m_tint;
        if (mode == QIcon::Disabled)
            tint.setAlphaF(tint.alphaF() * 0.35);
        const QSize device(qRound(size.width() * scale), qRound(size.height() * scale));
        QPixmap pixmap = renderTinted(m_path, device, tint);
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SymbolIconEngine(m_path, m_tint); }
    QString key() const override { return QStringLiteral("olvo-symbol"); }

private:
    QString m_path;
    QColor m_tint;
};

} // namespace

bool hasSymbol(const QString& symbolName)
{
    return symbolTable().contains(symbolName);
}

QIcon symbolIcon(const QString& symbolName, const QColor& tint)
{
    const QString path = resourcePath(symbolName);
    if (path.isEmpty())
        return {};
    return QIcon(new SymbolIconEngine(path, tint));
}

QPixmap symbolPixmap(const QString& symbolName, int pixelSize, const QColor& tint, qreal devicePixelRatio)
{
    if (pixelSize <= 0 || !std::isfinite(devicePixelRatio) || devicePixelRatio <= 0)
        return {};
    const QString path = resourcePath(symbolName);
    if (path.isEmpty())
        return {};
    const int device = qRound(pixelSize * devicePixelRatio);
    QPixmap pixmap = renderTinted(path, QSize(device, device), tint);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace olvo
