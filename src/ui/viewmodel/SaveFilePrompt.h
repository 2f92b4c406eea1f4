#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

// What a save-file dialog is asked to show.
struct SaveFileRequest {
    QString Title;
    QString SuggestedFileName;
    // Appended when the user types a name without one, e.g. "csv".
    QString DefaultSuffix;
    QString FileTypeName;
    QStringList FileTypePatterns;
};

// Asks the user for a file to write, over the main window, without blocking the event loop.
// Yields the chosen path, or a null string when the user cancels.
using SaveFilePrompt = std::function<QCoro::Task<QString>(SaveFileRequest)>;
