/*
 * Sorts a source and destination pair into a class and decides from the options whether that class
 * is copied. Classify asks CompareTimes first and looks at size and then mode only when the times
 * count as equal. Its result is meant for ShouldCopy, and that decision can in turn select the
 * wording in Tag.
 */
#include "engine/Classifier.h"

#include <cstdint>

namespace quillmere::robocopy {

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1000000000;

std::int64_t Nanoseconds(const struct statx_timestamp& time) {
    return static_cast<std::int64_t>(time.tv_sec) * nanosecondsPerSecond + time.tv_nsec;
}

} // namespace

// Keeps a reference, not a copy, so the options must outlive the classifier.
Classifier::Classifier(const Options& options)
    : _options(options) {}

// Returns 1 when the source is newer, -1 when it is older and 0 when the times count as equal. The
// window includes its ends: with /FFT exactly 2 seconds apart is still equal, without it only
// identical times are.
int Classifier::CompareTimes(const struct statx& source, const struct statx& destination) const {
    const std::int64_t difference =
        Nanoseconds(source.stx_mtime) - Nanoseconds(destination.stx_mtime);
    const std::int64_t window = _options.fatFileTimes ? 2 * nanosecondsPerSecond : 0;
    const auto within = [window](std::int64_t value) {
        return value >= -window && value <= window;
    };
    if (within(difference)) {
        return 0;
    }
    constexpr std::int64_t hour = 3600 * nanosecondsPerSecond;
    // The window also applies around the hour: with /DST and /FFT, 3601 seconds apart leaves 1
    // second and counts as equal.
    if (_options.daylightSaving && (within(difference - hour) || within(difference + hour))) {
        return 0;
    }
    return difference > 0 ? 1 : -1;
}

// Never returns Lonely, because it needs both files. A newer source of another size is Newer, not
// Changed.
FileClass Classifier::Classify(const struct statx& source, const struct statx& destination) const {
    const int order = CompareTimes(source, destination);
    if (order > 0) {
        return FileClass::Newer;
    }
    if (order < 0) {
        return FileClass::Older;
    }
    if (source.stx_size != destination.stx_size) {
        return FileClass::Changed;
    }
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, so
    // 0644 against 0755 is Tweaked. Link destinations are left out, as Linux does not use a link's
    // own permission bits for access.
    if (_options.fileFlags.attributes &&
        (source.stx_mode & 07777) != (destination.stx_mode & 07777) &&
        !S_ISLNK(destination.stx_mode)) {
        return FileClass::Tweaked;
    }
    return FileClass::Same;
}

// The first four classes are copied unless excluded; Tweaked and Same are skipped unless asked
// for, and /IS brings in both.
bool Classifier::ShouldCopy(FileClass fileClass) const {
    switch (fileClass) {
    case FileClass::Lonely:
        return !_options.excludeLonely;
    case FileClass::Newer:
        return !_options.excludeNewer;
    case FileClass::Older:
        return !_options.excludeOlder;
    case FileClass::Changed:
        return !_options.excludeChanged;
    case FileClass::Tweaked:
        return _options.includeTweaked || _options.includeSame;
    case FileClass::Same:
        return _options.includeSame;
    }
    return false;
}

// The views point at string literals, so they stay valid after the call. Keep new tags padded to
// the same width.
std::string_view Classifier::Tag(FileClass fileClass, bool copied) {
    switch (fileClass) {
    case FileClass::Lonely:
        return copied ? "    New File  " : "    lonely    ";
    case FileClass::Newer:
        return copied ? "    Newer     " : "    newer     ";
    case FileClass::Older:
        return copied ? "    Older     " : "    older     ";
    case FileClass::Changed:
        return copied ? "    Changed   " : "    changed   ";
    case FileClass::Tweaked:
        return copied ? "    Tweaked   " : "    tweaked   ";
    case FileClass::Same:
        return copied ? "    Same      " : "    same      ";
    }
    return {};
}

} // namespace quillmere::robocopy
