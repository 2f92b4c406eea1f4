/*
 * Works out where helper programs live from the application's own directory, telling an installed
 * tree from a portable folder by its shape on disk.
 */
#include "platform/InstallLayout.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
// For "/opt/x/bin" this gives "/opt/x/libexec/quillmere"; a directory with another name gives an
// empty string.
QString InstalledHelperFolder(const QString& applicationDirectory) {
    const QDir application(applicationDirectory);
    if (application.dirName() != u"bin") {
        return {};
    }
    return QDir::cleanPath(application.filePath(u"../"_s + InstallLayout::HelperFolderBelowPrefix));
}
} // namespace

bool InstallLayout::IsInstalled(const QString& applicationDirectory) {
    const QString helpers = InstalledHelperFolder(applicationDirectory);
    // A folder called "bin" is not enough: the helper folder must exist too, otherwise the copy
    // counts as portable.
    return !helpers.isEmpty() && QFileInfo(helpers).isDir();
}

QString InstallLayout::HelperProgramFolder(const QString& applicationDirectory) {
    return IsInstalled(applicationDirectory) ? InstalledHelperFolder(applicationDirectory)
                                             : QDir::cleanPath(applicationDirectory);
}
