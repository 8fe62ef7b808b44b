/*
 * Keeps the sentence as UTF-8, so that what() can return it.
 */
#include "document/StorageError.h"

namespace olvo {

StorageError::StorageError(Kind kind, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
{
}

} // namespace olvo
