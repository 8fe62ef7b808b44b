#include <QApplication>
#include <QMainWindow>

#include <cstring>
#include <iostream>
#include <string>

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
    // The stdio mode never creates an application object or a window.
    if (wantsStdioBridge(argc, argv)) {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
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
