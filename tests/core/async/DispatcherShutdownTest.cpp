// A worker that waits in Invoke on the UI dispatcher while the application shuts down must be
// released, or the application's wait for its thread pool never ends. A hang fails by timeout.
#include "core/async/Dispatcher.h"
#include "support/TaskProbe.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    std::atomic<bool> canceled{false};
    std::atomic<bool> ran{false};
    {
        QCoreApplication app(argc, argv);
        Dispatcher& ui = Dispatcher::Ui();
        QSemaphore started;
        QThreadPool::globalInstance()->start([&] {
            started.release();
            TaskProbe<> probe(ui.Invoke([&ran] { ran = true; }));
            canceled = probe.IsCanceled();
        });
        started.acquire();
    }
    if (ran || !canceled) {
        std::fprintf(stderr, "FAIL: the waiting worker was not released as canceled\n");
        return 1;
    }
    std::printf("PASS: the waiting worker was released at shutdown\n");
    return 0;
}
