#pragma once

#include "core/instance/InstanceRequest.h"
#include "platform/InstanceLock.h"

#include <QCoroTask>
#include <QString>
#include <QStringView>
#include <memory>

class QApplication;

// The process entry point: takes the machine-wide instance lock, then runs the application, or
// hands over to the instance that already runs. A command line with a request (--run, --status)
// only sends it to the running instance and ends with the code of its answer.
class Program {
public:
    static constexpr QStringView MutexName =
        u"Global\\Quillmere_A1B2C3D4-5E6F-7A8B-9C0D-1234567890AB";
    // Names a separate instance instead of MutexName, so that isolated copies (tests, a
    // development build beside an installed one) can run side by side.
    static constexpr const char* InstanceNameVariable = "QUILLMERE_INSTANCE_NAME";

    // Exit code 0 both after a normal exit and when another instance already runs; for a
    // request, the code of its answer (InstanceReply).
    static int Main(int argc, char* argv[]);

    // Configures the GUI application before anything is built: name and version, the embedded
    // Inter typeface as the default font, explicit shutdown, and the toolkit's own diagnostics
    // from warnings up.
    static void ConfigureApplication(QApplication& application);

    // MutexName, or the name the environment gives in its place.
    static QString EffectiveMutexName();

private:
    static int RunApplication(int argc, char* argv[], const QString& mutexName);
    static int ForwardToRunningInstance(int argc, char* argv[], const QString& mutexName);
    static QCoro::Task<> ForwardActivationAsync(QString mutexName);
    static int RunCommandLine(int argc, char* argv[], const QString& mutexName);
    static QCoro::Task<> SendRequestAsync(QString mutexName, InstanceRequest request);

    inline static std::unique_ptr<InstanceLock> _mutex;
};
