#include "studio/import/MediaKinds.h"

namespace olvo {

const QStringList& MediaKinds::movieExtensions()
{
    static const QStringList extensions{QStringLiteral("mp4"),  QStringLiteral("m4v"),  QStringLiteral("mov"),
                                        QStringLiteral("mkv"),  QStringLiteral("webm"), QStringLiteral("avi"),
                                        QStringLiteral("mpg"),  QStringLiteral("mpeg"), QStringLiteral("ts"),
                                        QStringLiteral("m2ts"), QStringLiteral("mts")};
    return extensions;
}

const QStringList& MediaKinds::imageExtensions()
{
    static const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("heic"), QStringLiteral("webp"), QStringLiteral("gif"),
                                        QStringLiteral("bmp"),  QStringLiteral("tif"),  QStringLiteral("tiff")};
    return extensions;
}

QStringList MediaKinds::nameFilters()
{
    QStringList patterns;
    for (const QStringList* kinds : {&movieExtensions(), &imageExtensions()})
        for (const QString& extension : *kinds)
            patterns.append(QStringLiteral("*.") + extension);
    return {QStringLiteral("Movies and images (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'),
            QStringLiteral("All files (*)")};
}

} // namespace olvo
