#pragma once

// FFmpeg's own messages (internal to platform/media). Left alone, FFmpeg
// writes them to standard error, an encoder's closing statistics included.
// Once routed, its warnings and errors become the program's diagnostic lines
// on standard output,
//   "Olvo: FFmpeg (<component>): <message>"
// and everything less severe (information such as statistics, verbose and
// debug output) is dropped. A line that comes again within two seconds of
// its last showing is not repeated, so a damaged stream that fails every
// frame says so once.

namespace olvo::media_detail {

// Routes FFmpeg's log as above. Safe from any thread and called as often as
// wanted: the media layer calls it before it first opens a file to read or
// write.
void routeFfmpegLog();

} // namespace olvo::media_detail
