#pragma once

#include <QStringView>

// The one test for a text that says nothing: used wherever a blank field, folder or topic
// counts as absent.
class BlankText {
public:
    // True when `text` is empty or holds only white space (QChar::isSpace).
    static bool IsBlank(QStringView text);
};
