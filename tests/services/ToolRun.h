#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <string>

namespace olvo::test {

struct ToolOptions {
    QByteArray input;
    int timeoutMs = 30000;
};

// A command-line tool run to its end (or killed at the time-out), with what it
// printed.
struct ToolRun {
    QString command;
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool succeeded() const { return started && finished && exitCode == 0; }
    // One line for a failure message: the command, how it ended, its errors.
    std::string describe() const;
};

ToolRun runTool(const QString& program, const QStringList& arguments, const ToolOptions& options = {});

// Adds a test failure naming the service for each variable that its .env
// file should have put into the environment; true when all are there.
bool haveServiceVariables(const char* service, std::initializer_list<const char*> names);

} // namespace olvo::test
