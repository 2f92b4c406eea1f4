#include "core/text/CompositeFormat.h"

QString CompositeFormat::Format(QStringView format, const QStringList& arguments) {
    QString result;
    result.reserve(format.size());
    qsizetype position = 0;
    while (position < format.size()) {
        const QChar current = format[position];
        const bool doubled = position + 1 < format.size() && format[position + 1] == current;
        if ((current == u'{' || current == u'}') && doubled) {
            result.append(current);
            position += 2;
            continue;
        }
        if (current == u'{') {
            const qsizetype close = format.indexOf(u'}', position + 1);
            if (close > position + 1) {
                bool isNumber = false;
                const int index = format.sliced(position + 1, close - position - 1).toInt(&isNumber);
                if (isNumber && index >= 0 && index < arguments.size()) {
                    result.append(arguments[index]);
                    position = close + 1;
                    continue;
                }
            }
        }
        result.append(current);
        ++position;
    }
    return result;
}
