#include "platform/ConsoleEncoding.h"

#include <langinfo.h>

QByteArray ConsoleEncoding::SystemName() {
    const QByteArray codeset(::nl_langinfo(CODESET));
    // The C locale names plain ASCII, which UTF-8 contains; Linux programs write UTF-8 there.
    if (codeset.isEmpty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII") {
        return QByteArrayLiteral("UTF-8");
    }
    return codeset;
}
