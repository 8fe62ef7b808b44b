/*
 * Runs a command-line tool for the service tests and gathers the outcome in a ToolRun, from which
 * describe() builds the failure message. runTool blocks its caller from start to end; a tool that
 * cannot start comes back early with finished false and exit code -1. Tests call
 * haveServiceVariables before running a tool that needs a service.
 */
#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace olvo::test {

std::string ToolRun::describe() const
{
    QString how;
    if (!started)
        how = "did not start";
    else if (!finished)
        how = "timed out";
    else
        how = QString("exited with %1").arg(exitCode);
    return QString("%1 %2: %3").arg(command, how, QString::fromLocal8Bit(err.trimmed())).toStdString();
}

ToolRun runTool(const QString& program, const QStringList& arguments, const ToolOptions& options)
{
    ToolRun run;
    run.command = (QStringList{program} + arguments).join(' ');
    QProcess process;
    process.start(program, arguments);
    run.started = process.waitForStarted(10000);
    if (!run.started)
        return run;
    if (!options.input.isEmpty())
        process.write(options.input);
    // Gives the tool end-of-file on its standard input. One that reads until the end would
    // otherwise wait until the time-out.
    process.closeWriteChannel();
    run.finished = process.waitForFinished(options.timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    // A killed or crashed tool has no exit code of its own, so it gets -1, which succeeded()
    // refuses. After a time-out finished stays false, so describe() says "timed out" whatever the
    // code is.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

bool haveServiceVariables(const char* service, std::initializer_list<const char*> names)
{
    bool all = true;
    // Goes on after a missing variable, so that one run names them all.
    for (const char* name : names) {
        if (qEnvironmentVariableIsEmpty(name)) {
            ADD_FAILURE() << name << " is not set: the " << service
                          << " test service did not publish its environment (run the test through ctest, "
                             "which starts the service)";
            all = false;
        }
    }
    return all;
}

} // namespace olvo::test
