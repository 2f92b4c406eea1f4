/*
 * Expands numbered placeholders in a single scan from left to right. Inserted arguments go
 * straight to the result and are never scanned again.
 */
#include "core/text/CompositeFormat.h"

#include <algorithm>

QString CompositeFormat::Format(QStringView format, const QStringList& arguments) {
    QString result;
    result.reserve(format.size());
    qsizetype position = 0;
    while (position < format.size()) {
        const QChar current = format[position];
        // Doubled braces are tested before placeholders, so "{{0}}" becomes "{0}" and no argument
        // is used.
        const bool doubled = position + 1 < format.size() && format[position + 1] == current;
        if ((current == u'{' || current == u'}') && doubled) {
            result.append(current);
            position += 2;
            continue;
        }
        if (current == u'{') {
            const qsizetype close = format.indexOf(u'}', position + 1);
            const QStringView digits =
                close < 0 ? QStringView() : format.sliced(position + 1, close - position - 1);
            const bool isIndex =
                !digits.isEmpty() && std::all_of(digits.begin(), digits.end(),
                                                 [](QChar c) { return c >= u'0' && c <= u'9'; });
            bool fits = false;
            // An index too large for int leaves `fits` false, and the text then stays as written.
            const int index = isIndex ? digits.toInt(&fits) : -1;
            if (fits && index < arguments.size()) {
                result.append(arguments[index]);
                position = close + 1;
                continue;
            }
        }
        // Copies just one character, so scanning resumes right behind a rejected brace: in "{a{0}"
        // the later "{0}" is still filled.
        result.append(current);
        ++position;
    }
    return result;
}
