#pragma once

#include "core/model/RunResult.h"

#include <QMetaType>
#include <QStringList>
#include <optional>

Q_DECLARE_METATYPE(RunResult)

// Results to compare a counted run with, and their text when a comparison fails.
namespace RunResults {

RunResult Counted(std::optional<RunResult::CopiedFiles> copied, std::optional<qint64> bytes,
                  std::optional<qint64> extraFiles, std::optional<qint64> extraFolders,
                  std::optional<qint64> failed, QStringList uncountedBy = {});
// The counts alone, without the counted lines and the duration.
RunResult CountsOf(RunResult result);

} // namespace RunResults

// For QCOMPARE.
char* toString(const RunResult& result);
