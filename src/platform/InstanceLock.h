#pragma once

#include <QString>

// A lock that at most one process of the machine holds at a time, named like a machine-wide
// mutex. The operating system releases it when the holding process ends, however it ends, so a
// killed instance never blocks the next start.
class InstanceLock {
public:
    explicit InstanceLock(QString mutexName);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object now holds the lock (also when it already held it). False when another
    // holder exists or when the lock cannot be opened at all, which is taken as "held elsewhere".
    bool TryAcquire();
    void Release();
    bool IsHeld() const { return _isHeld; }

private:
    QString _mutexName;
    bool _isHeld = false;
    // A file descriptor on Linux, a HANDLE on Windows.
    qintptr _handle = -1;
};
