#pragma once

#include "common/Result.h"

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <memory>

// A program started by name through the program search with its arguments given as one Windows
// command line (ProcessArguments), as the leader of a process group of its own so that
// ProcessTree can end it together with what it starts. Its standard output comes through a pipe;
// standard input and standard error, the working folder and the environment are the app's.
// The program ends with the app, however the app ends (a crash, SIGKILL): on Linux it is then
// sent SIGTERM, so that it can clean up; on Windows it is ended with the app's job object.
// After Start, one thread at a time reads the output, waits for the end and collects the exit;
// Terminate may come from any other thread until the collection.
class PipedProcess {
public:
    PipedProcess();
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;
    // A program not yet collected is ended at once with its whole group and collected: only a
    // run abandoned by an exception gets here with one.
    ~PipedProcess();

    // Fails with the system's reason when the program could not be started.
    Result<> Start(const QString& program, const QString& commandLine);

    // The started program's process id, also the id of its group.
    qint64 ProcessId() const;

    // Blocks until output is there and copies up to `size` bytes of it into `buffer`. Returns
    // the number of bytes, or 0 once the program has ended and all it wrote has been read, even
    // while a process it started still holds the output open.
    qsizetype Read(char* buffer, qsizetype size);

    // Blocks until the program has ended. It is not collected yet, so its process id (and
    // group) cannot be taken by another process until Collect.
    void WaitForExit();

    // Asks the program and its group to end (SIGTERM, so that each may clean up) and returns at
    // once. What is left of the group is ended by force (SIGKILL) by the reading or waiting
    // thread when `grace` has passed, or by Collect once the program has ended: while the
    // program is not collected, its group's id cannot be another's. Later calls change nothing.
    // Windows: the tree is ended at once.
    void Terminate(std::chrono::milliseconds grace);

    // Collects the ended program: its exit code, or why it has none in the system's words (it
    // did not end by itself, or its end is unknown).
    Result<int> Collect();

private:
    struct Native;
    std::unique_ptr<Native> _native;
};
