#pragma once

#include <QString>
#include <QStringList>

namespace olvo {

// The kinds of media file the program reads, by the file name's extension
// (lower case, without the dot): the open panels offer these, whichever of
// them the user comes through.
class MediaKinds {
public:
    // Movies of phones, cameras, camcorders and players, MPEG transport
    // streams (.ts, .m2ts, .mts) included.
    static const QStringList& movieExtensions();
    // Still pictures, which come in as short clips.
    static const QStringList& imageExtensions();

    // The open panel's filters: the movies and pictures above (matched in
    // either case), then every file.
    static QStringList nameFilters();
};

} // namespace olvo
