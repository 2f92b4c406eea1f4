// A robocopy for the Windows tests and the app check under Wine: called as robocopy is,
// `robocopy "<source>" "<destination>" <options>`, it copies the files of the source folder (not
// its subfolders) and prints a line per file in robocopy's shape, in the console's OEM code page
// as robocopy does. Exit codes: 1 when it copied files, 0 when there were none, 16 when the
// source folder is missing (with robocopy's error lines). A file named "hold" in the source
// folder makes it wait until it is ended, for tests of cancelling.
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <string>
#include <system_error>
#include <windows.h>

namespace {

// Text in the OEM code page, which robocopy's output uses.
void Print(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                          size, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main() {
    // The line ends are robocopy's CR LF as written, not widened by the C runtime.
    _setmode(_fileno(stdout), _O_BINARY);
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr || count < 3) {
        Print(L"ERROR : Invalid Parameter #1\r\n");
        return 16;
    }
    const std::filesystem::path source(arguments[1]);
    const std::filesystem::path destination(arguments[2]);
    std::error_code error;
    if (!std::filesystem::is_directory(source, error)) {
        Print(L"2026/01/01 00:00:00 ERROR 2 (0x00000002) Accessing Source Directory " +
              source.wstring() + L"\\\r\nThe system cannot find the file specified.\r\n");
        return 16;
    }
    std::filesystem::create_directories(destination, error);
    Print(L"\r\n");
    int copied = 0;
    bool hold = false;
    for (const auto& entry : std::filesystem::directory_iterator(source, error)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::wstring name = entry.path().filename().wstring();
        if (name == L"hold") {
            hold = true;
            continue;
        }
        Print(L"\t    New File  \t\t" + std::to_wstring(entry.file_size()) + L"\t" + name +
              L"\r\n");
        const std::wstring target = (destination / entry.path().filename()).wstring();
        if (!::CopyFileW(entry.path().c_str(), target.c_str(), FALSE)) {
            Print(L"2026/01/01 00:00:00 ERROR 5 (0x00000005) Copying File " + name +
                  L"\r\nAccess is denied.\r\n");
            return 8;
        }
        ++copied;
    }
    if (hold) {
        Print(L"\t    New File  \t\t0\thold\r\n");
        ::Sleep(INFINITE);
    }
    return copied > 0 ? 1 : 0;
}
