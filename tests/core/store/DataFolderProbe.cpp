// Prints the data folder the app chooses for an application folder and a per-user data folder:
// DataFolderProbe <application folder> <user data folder>. DataServiceTest runs it as a user
// without privileges, who meets read-only folders as users do.
#include "core/store/DataPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        return 2;
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        return 1;
    }
    out.write(DataPaths::ChooseDataDirectory(arguments[1], arguments[2]).toUtf8());
    return 0;
}
