#pragma once

#include "automation/McpTool.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>
#include <utility>

namespace olvo::test {

// Settings of this test alone, empty at the start.
void useFreshSettings();

// Points the process at a session bus where nothing listens, so that no
// keyring can answer. Call before anything in the process uses the keyring.
void makeKeyringUnreachable();

// Runs the function on a thread of its own while the main thread keeps
// serving events (tool calls run there), and returns its result.
template <typename Function>
auto runOffMainThread(Function function) -> decltype(function())
{
    std::optional<decltype(function())> result;
    std::unique_ptr<QThread> thread(QThread::create([&] { result.emplace(function()); }));
    thread->start();
    while (!thread->wait(QDeadlineTimer(5)))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return std::move(*result);
}

// A small tool table for the endpoint's tests:
//  echo (read-only): the arguments back as JSON text; summary "echoed"
//  edit: the text "edited"
//  refuse (read-only): throws ToolError("Pass a clip instead.")
//  crash (read-only): throws std::runtime_error("boom")
//  soft (read-only): an output with isError set, summary "soft failure"
//  wait (read-only): answers after 100 ms, "waited"; counted by waitToolsStarted
//  where (read-only): "main" when it runs on the main thread
McpToolTable fakeToolTable();

// How many calls of the fake "wait" tool have begun in this process.
int waitToolsStarted();

} // namespace olvo::test
