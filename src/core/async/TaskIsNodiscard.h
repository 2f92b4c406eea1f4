#pragma once

// Read before every other header of the app's own code (cmake/QuillmereTargets.cmake,
// quillmere_coroutine_rules): a QCoro::Task that is dropped fails the build, since a dropped
// task runs on without anybody who waits for it or ends it. Start such a task through the
// owner's TaskScope (TaskScope::Start), or await it. The attribute joins QCoro's own
// declaration of the class.
namespace QCoro {
template <typename T>
class [[nodiscard]] Task;
} // namespace QCoro
