/*
 * Finds and checks processes through Linux's /proc and runs programs with a plain fork. IsAlive
 * and WaitForChild both rely on ReadStat, which gives no value once a process is gone, so a
 * process that vanishes between two steps counts as not found. Run stands apart and blocks its
 * thread until the program ends.
 */
#include "support/TestProcesses.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The fields of a /proc/…/stat file: the program name and what follows it (state, parent, …).
struct StatFields {
    QByteArray Name;
    // Index 0 is the state letter, index 1 the parent's id.
    QList<QByteArray> Rest;
};

std::optional<StatFields> ReadStat(const QString& path) {
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The name is parenthesised and may itself hold blanks and parentheses. A process being
    // reaped can still be opened but no longer read.
    const QByteArray fields = stat.readAll();
    // Taking the first "(" and the last ")" keeps odd names whole: "12 (a) b) S 1" gives the name
    // "a) b" and a rest that starts with "S".
    const qsizetype nameStart = fields.indexOf('(');
    const qsizetype nameEnd = fields.lastIndexOf(')');
    if (nameStart < 0 || nameEnd < nameStart) {
        return std::nullopt;
    }
    return StatFields{.Name = fields.mid(nameStart + 1, nameEnd - nameStart - 1),
                      .Rest = fields.mid(nameEnd + 2).split(' ')};
}

} // namespace

bool TestProcesses::IsAlive(qint64 pid) {
    const auto fields = pid > 0 ? ReadStat(u"/proc/%1/stat"_s.arg(pid)) : std::nullopt;
    return fields && !fields->Rest.value(0).startsWith('Z');
}

qint64 TestProcesses::WaitForChild(qint64 parent, const QByteArray& name,
                                   std::chrono::milliseconds timeout) {
    // Each thread lists the children it started.
    const QDir tasks(u"/proc/%1/task"_s.arg(parent));
    QDeadlineTimer deadline(timeout);
    // The deadline is tested after the look, so even a zero timeout looks once.
    do {
        QCoreApplication::processEvents();
        for (const QString& thread : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(thread + u"/children"_s));
            if (!children.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const QByteArray& child : children.readAll().split(' ')) {
                // The list may end in a blank; the empty piece after it converts to 0 and is
                // skipped below.
                const qint64 pid = child.trimmed().toLongLong();
                const auto fields = pid > 0 ? ReadStat(u"/proc/%1/stat"_s.arg(pid)) : std::nullopt;
                // Between fork and exec a child still bears its parent's name, so it matches only
                // once the program itself is running.
                if (fields && fields->Name == name) {
                    return pid;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    } while (!deadline.hasExpired());
    return 0;
}

int TestProcesses::Run(const QStringList& arguments) {
    // All allocation happens before the fork: in a child forked from a process with several
    // threads, another thread may have held the allocator's lock.
    std::vector<QByteArray> encoded;
    for (const QString& argument : arguments) {
        encoded.push_back(QFile::encodeName(argument));
    }
    std::vector<char*> argv;
    // These pointers lead into `encoded`, which must neither change nor go away before the exec.
    for (QByteArray& argument : encoded) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv.front(), argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal can interrupt the wait without the child having ended, so only other errors
        // give up.
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
