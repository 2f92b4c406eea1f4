#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// A progress snapshot of one robocopy run; the runner counts output lines, not bytes.
struct ProgressReport {
    bool IsScanning = false;
    double Percent = 0;
    qint64 ProcessedFiles = 0;
    qint64 TotalFiles = 0;
    QString CurrentFile;

    bool operator==(const ProgressReport&) const = default;
};

Q_DECLARE_METATYPE(ProgressReport)
