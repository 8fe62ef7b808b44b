#include "automation/McpBridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>

#include <cstring>

namespace {

bool wantsStdioBridge(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mcp-stdio") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // The stdio mode creates no window and no model: it relays MCP messages
    // between standard input and output and the running application's
    // loopback endpoint, and shares the application's stored settings.
    if (wantsStdioBridge(argc, argv)) {
        QCoreApplication::setApplicationName("Olvo Studio");
        QCoreApplication::setOrganizationName("Olvo");
        return olvo::McpBridge::runStdio(argc, argv);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Olvo Studio");
    QApplication::setOrganizationName("Olvo");

    QMainWindow window;
    window.setWindowTitle("Olvo Studio");
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
