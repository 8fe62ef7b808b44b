#pragma once

#include "document/AspectRatio.h"
#include "document/AudioClip.h"
#include "document/Date.h"
#include "document/OverlayClip.h"
#include "document/StickerOverlay.h"
#include "document/TextOverlay.h"
#include "document/VideoClip.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <stop_token>

namespace olvo {

// The editable project: its format and five lists of timed items. A value:
// the lists are shared between copies until one copy changes them, so a copy
// (an undo snapshot) costs a few reference counts whatever its size.
struct Project {
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Untitled");
    Date createdAt;
    Date modifiedAt;
    AspectRatio aspectRatio = AspectRatio::portrait9x16;
    Size renderSize{1080, 1920};
    qint64 frameRate = 30;
    QList<VideoClip> videoClips;
    QList<OverlayClip> overlays;
    QList<AudioClip> audioClips;
    QList<TextOverlay> textOverlays;
    QList<StickerOverlay> stickers;

    // A new empty project named "Untitled", created now.
    static Project makeNew();

    // The largest end of any item; 0 without items.
    double duration() const;
    // The end of the main track; 0 when it is empty.
    double mainTrackEnd() const;
    // The first main-track clip covering t (start inclusive, end exclusive).
    std::optional<VideoClip> clipAt(double t) const;
    // Lays the main-track clips back to back from 0, in list order.
    void rippleMainTrack();
    // Identifies the speech audio of the timeline (main track and audio) as
    // it is heard: every clip's media, timing, speed and direction, and its
    // level over time (base volume, volume keyframes, fades).
    QString transcriptSignature() const;

    // Where the text and sticker tools place a new item: at the playhead but
    // not past the main track, starting on the frame the paused preview
    // shows there, so that the new item is on the picture the user sees.
    TimeRange placementForNewItem(double playhead) const;

    // The rate the preview and the export show the timeline at: the
    // project's own, or 30 when it lies outside 1 to 240.
    int playbackFrameRate() const;
    // A paused preview at t shows the frame that starts at or before t. The
    // first is that frame's start; the second the first frame starting at or
    // after t (where the playhead goes to show what starts at t).
    double frameStartAtOrBefore(double t) const;
    double frameStartAtOrAfter(double t) const;

    // The largest document that is opened, the most items one of the five
    // item lists may hold, and the most keyframes one animated value may
    // hold: far beyond real work (twenty thousand one-word captions, hours
    // of speech, over five thousand clips make a document of about 25 MB),
    // and small enough that a hostile document cannot hold the reader for
    // long. The writer never produces a document beyond them (encodeJSON),
    // and the edits that make items by the thousand (a caption run, a set of
    // cuts) refuse to make a project it could not store (requireStorable).
    static constexpr qint64 maxDocumentBytes = 64 * 1024 * 1024;
    static constexpr qsizetype maxListLength = 100000;
    static constexpr qsizetype maxKeyframes = 2000;
    // Throws DocumentError(tooLarge), with a sentence that says why and that
    // nothing was changed, when one of the five item lists holds more than
    // maxListLength items or the document would be larger than
    // maxDocumentBytes. Encodes the project: for edits that are rare and
    // large, not for every edit.
    void requireStorable() const;
    // The longest side a render size may have: that of the largest
    // resolution the program offers. Every picture of a project is drawn at
    // its render size, so a larger one would take time and memory beyond
    // any machine's.
    static constexpr double maxRenderSide = 2160;
    // A render size within the bounds: one with both sides finite and at
    // least 1 pixel and neither above maxRenderSide is kept; a larger one is
    // scaled down, its shape kept, until its long side is maxRenderSide; any
    // other (not a number, infinite, below 1 pixel, also once scaled down)
    // gives the size of `ratio` at the long side of a new project.
    static Size boundedRenderSize(const Size& size, AspectRatio ratio);
    // The most characters a project's name may have: the name is shown
    // whole above the editor and in the drafts list. A longer name is cut to
    // this length as a document is read and as the editor takes a project.
    static constexpr qsizetype maxNameLength = 200;
    // Cuts `name` to maxNameLength characters; whether it was cut.
    static bool cutName(QString& name);

    // The document: pretty-printed UTF-8 JSON with sorted member names.
    // Throws DocumentError(nonFiniteNumber) when any number is NaN or
    // infinite, and DocumentError(tooLarge) ("The project is too large to
    // save …") when decodeJSON would refuse the document (a list or the
    // keyframes of a value over their bound, more than maxDocumentBytes);
    // nothing is produced then.
    QByteArray encodeJSON() const;
    // Throws DocumentError when the bytes are not JSON or the top-level
    // value is not an object, and DocumentError(tooLarge) ("The project is
    // too large to open …") for more than maxDocumentBytes, an item list
    // longer than maxListLength or a value with more than maxKeyframes
    // keyframes; every other defect takes a default. Words of a text beyond
    // TextOverlay::maxLength, a name beyond maxNameLength and a sticker
    // beyond shownNameLength are cut, and a render size is brought within
    // bounds (boundedRenderSize); what the reader changed so is said once in
    // `warnings`, in sentences a user can read. Once `stop` is requested,
    // reading the bytes ends soon with DocumentError(stopped).
    static Project decodeJSON(const QByteArray& bytes, QStringList* warnings = nullptr, std::stop_token stop = {});
    static Project decodeJSON(const nlohmann::json& json, QStringList* warnings = nullptr);

    friend bool operator==(const Project&, const Project&) = default;
};

// Numbers as the transcript signature writes them: the shortest text that
// reads back to the same value, with ".0" on whole numbers.
QString signatureNumber(double value);

} // namespace olvo
