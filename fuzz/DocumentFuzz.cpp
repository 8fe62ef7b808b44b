// The project document reader on arbitrary bytes. Besides not crashing, what
// it reads must be writable again, and what it writes must read back to the
// same document.
#include "document/DocumentError.h"
#include "document/Project.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& written)
{
    std::fprintf(stderr, "document: %s\n%s\n", what, written.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using olvo::Project;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    Project project;
    try {
        project = Project::decodeJSON(bytes);
    } catch (const olvo::DocumentError&) {
        return 0;
    }
    project.duration();
    project.mainTrackEnd();
    project.transcriptSignature();

    QByteArray written;
    try {
        written = project.encodeJSON();
    } catch (const olvo::DocumentError&) {
        fail("a document that was read cannot be written", {});
    }
    Project again;
    try {
        again = Project::decodeJSON(written);
    } catch (const olvo::DocumentError&) {
        fail("a written document does not read", written);
    }
    if (!(again == project) && again.encodeJSON() != written)
        fail("a written document reads back as another", written);
    return 0;
}
