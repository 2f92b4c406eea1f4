#pragma once

#include <QByteArray>

// The character set in which console programs write their output.
class ConsoleEncoding {
public:
    // The name of the system's console encoding (Windows: the user culture's OEM code page, such
    // as "cp437" or "cp932"; Linux: the locale's character set), or an empty name when the
    // system names none.
    static QByteArray SystemName();
};
