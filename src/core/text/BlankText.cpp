/*
 * Judges blankness on a trimmed view, so no characters are copied.
 */
#include "core/text/BlankText.h"

bool BlankText::IsBlank(QStringView text) {
    return text.trimmed().isEmpty();
}
