/*
 * Decides from the text alone, without reading the disk, whether a path is a root and whether two
 * folders coincide.
 */
#include "core/copy/FolderPathRules.h"

#include "core/copy/RobocopyCommand.h"
#include "core/text/BlankText.h"

namespace {
// Trimmed, without trailing separators, upper case: the form in which roots are recognised.
QString RootForm(const QString& path) {
    QString text = path.trimmed();
    while (text.endsWith(u'\\') || text.endsWith(u'/')) {
        text.chop(1);
    }
    return text.toUpper();
}
} // namespace

bool FolderPathRules::IsCRootDrivePath(const QString& path) {
    return RootForm(path) == u"C:";
}

bool FolderPathRules::IsFileSystemRootPath(const QString& path) {
    const QString trimmed = path.trimmed();
    // A path of separators alone, such as "//", reduces to nothing; the first test keeps a blank
    // path, which reduces to nothing too, from counting as a root.
    return !trimmed.isEmpty() && RootForm(trimmed).isEmpty();
}

bool FolderPathRules::ArePathsEqual(const QString& sourcePath, const QString& destinationPath,
                                    FolderPathStyle style) {
    // Cleaning hands a blank path back as it is, so two empty paths would otherwise compare equal.
    if (BlankText::IsBlank(sourcePath) || BlankText::IsBlank(destinationPath)) {
        return false;
    }
    const Qt::CaseSensitivity nameCase =
        style == FolderPathStyle::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    return QString::compare(RobocopyCommand::CleanFolderPath(sourcePath, style),
                            RobocopyCommand::CleanFolderPath(destinationPath, style),
                            nameCase) == 0;
}
