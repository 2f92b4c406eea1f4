#pragma once

#include <QtGlobal>

// How a system writes folder paths. On Windows "\" and "/" both separate folders, a name holds
// neither a double quote nor trailing blanks, and letter case does not tell names apart. On
// Linux only "/" separates folders, a name may hold every other character (quotes, backslashes
// and blanks at either end included), and letter case tells names apart.
enum class FolderPathStyle { Windows, Posix };

#ifdef Q_OS_WIN
inline constexpr FolderPathStyle SystemFolderPathStyle = FolderPathStyle::Windows;
#else
inline constexpr FolderPathStyle SystemFolderPathStyle = FolderPathStyle::Posix;
#endif
