/*
 * Names the user locale's OEM code page, such as "cp850"; empty when the query fails or no
 * specific page exists.
 */
#include "platform/ConsoleEncoding.h"

#include <windows.h>

QByteArray ConsoleEncoding::SystemName() {
    UINT codePage = 0;
    // The size counts wchar_t units: 4 / 2 = 2 for the number.
    const int read =
        ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IDEFAULTCODEPAGE | LOCALE_RETURN_NUMBER,
                          reinterpret_cast<LPWSTR>(&codePage), sizeof(codePage) / sizeof(wchar_t));
    if (read == 0 || codePage == 0 || codePage == CP_OEMCP) {
        return {};
    }
    return QByteArray("cp").append(QByteArray::number(codePage));
}
