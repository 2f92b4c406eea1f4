#pragma once

#include <QString>
#include <QStringList>

// Fills the "{0}", "{1}", ... placeholders of a string-table text in one pass, so an argument that
// itself contains "{1}" is kept as it is. "{{" and "}}" give single braces; a placeholder without
// a matching argument, or anything else between braces, stays in the text unchanged.
class CompositeFormat {
public:
    static QString Format(QStringView format, const QStringList& arguments);
};
