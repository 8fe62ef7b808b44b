#pragma once

#include <QString>

#include <exception>

namespace olvo {

// The sentence a user reads for an error of connecting, publishing or
// recording: the session builder's own sentences, one sentence per kind of
// RTMP failure, and the error's own text for anything else (on one line and
// cut to a sane length: it may quote a server).
QString connectionErrorMessage(const std::exception_ptr& error);
QString connectionErrorMessage(const std::exception& error);

} // namespace olvo
