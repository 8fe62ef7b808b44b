// Shared main of every test executable: prepares the environment, creates the
// Qt application object the area needs, then runs GoogleTest.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#if OLVO_TEST_APP == 2
#include <QApplication>
using TestApplication = QApplication;
#elif OLVO_TEST_APP == 1
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    olvo::test::prepareTestEnvironment();
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
