// Holds the instance lock named by its argument until it is killed; prints "held" or "refused".
#include "platform/InstanceLock.h"

#include <QString>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        return 2;
    }
    InstanceLock lock(QString::fromLocal8Bit(argv[1]));
    const bool isHeld = lock.TryAcquire();
    std::puts(isHeld ? "held" : "refused");
    std::fflush(stdout);
    if (!isHeld) {
        return 1;
    }
    while (true) {
        ::pause();
    }
}
