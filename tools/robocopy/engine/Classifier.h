#pragma once

#include "engine/FileClass.h"
#include "engine/Options.h"

#include <string_view>
#include <sys/stat.h>

namespace quillmere::robocopy {

// Puts a file pair into its class by last-write time (nanoseconds; a 2-second window under
// /FFT, an exact hour more or less under /DST), size and mode bits, and says whether the
// options copy that class.
class Classifier {
public:
    explicit Classifier(const Options& options);

    FileClass Classify(const struct statx& source, const struct statx& destination) const;
    bool ShouldCopy(FileClass fileClass) const;
    // The fourteen-character tag of a file line: capitals for a copied file, lower case for
    // a skipped one (shown only with /V).
    static std::string_view Tag(FileClass fileClass, bool copied);

private:
    int CompareTimes(const struct statx& source, const struct statx& destination) const;

    const Options& _options;
};

} // namespace quillmere::robocopy
