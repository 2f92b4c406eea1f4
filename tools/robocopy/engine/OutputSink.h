#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace quillmere::robocopy {

// Where the program's lines go: the console, a log file, or both. Each Write is one block
// written at once, so lines written together are never interleaved with another thread's.
class OutputSink {
public:
    OutputSink(int consoleFd, bool toConsole);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Opens the log file (append or overwrite); returns 0 or the errno of the failure.
    int OpenLog(const std::string& path, bool append, bool utf16);
    void Write(std::string_view block);
    // The open log file, or -1: a run must never delete or replace it.
    int LogDescriptor() const { return _logFd; }

private:
    static void WriteAll(int fd, std::string_view data);
    static std::string ToUtf16(std::string_view utf8);

    std::mutex _mutex;
    int _consoleFd;
    bool _toConsole;
    int _logFd = -1;
    bool _logUtf16 = false;
};

} // namespace quillmere::robocopy
