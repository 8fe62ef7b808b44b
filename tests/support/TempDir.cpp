/*
 * Lets QTemporaryDir replace the XXXXXX with random characters, creating the folder.
 */
#include "support/TempDir.h"

namespace olvo::test {

TempDir::TempDir()
    : m_dir(QDir::tempPath() + "/olvo-test-XXXXXX")
{
}

} // namespace olvo::test
