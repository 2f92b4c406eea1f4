/*
 * Runs one robocopy command line: arguments are parsed into options, the output is opened, and the
 * engine's result becomes the exit code. Refused arguments and a log that cannot be opened end the
 * run with 16 before the engine is built. Both are reported through a separate console sink on
 * standard output, because the main sink may be set to write only to the log.
 */
#include "engine/ArgumentParser.h"
#include "engine/CopyEngine.h"
#include "engine/OutputFormat.h"
#include "engine/OutputSink.h"
#include "engine/RetryRunner.h"
#include "engine/SignalWatcher.h"
#include "engine/StopSignal.h"

#include <csignal>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quillmere::robocopy;

namespace {

constexpr const char* usage =
    "\n"
    "             Usage :: robocopy source destination [file [file]...] [options]\n"
    "\n"
    "            source :: Source Directory.\n"
    "       destination :: Destination Directory.\n"
    "              file :: File(s) to copy (names/wildcards: default is \"*.*\").\n"
    "\n"
    "::\n"
    ":: Copy options : /S /E /LEV:n /MIR /PURGE /MOV /MOVE /CREATE /L /COPY:DATSOU\n"
    "::                /DCOPY:DAT /COPYALL /SECFIX /TIMFIX /MT[:n] /SL /SJ\n"
    ":: File selection : /XF file... /XD dir... /XO /XN /XC /XX /XL /IS /IT\n"
    "::                /MAX:n /MIN:n /MAXAGE:n /MINAGE:n /MAXLAD:n /MINLAD:n /FFT /DST\n"
    "::                /XJ /XJD /XJF\n"
    ":: Retry options : /R:n /W:n\n"
    ":: Logging options : /L /V /TS /FP /BYTES /NS /NC /NFL /NDL /NP /NJH /NJS\n"
    "::                /LOG:file /LOG+:file /UNILOG:file /UNILOG+:file /TEE\n"
    "\n";

} // namespace

int main(int argc, char* argv[]) {
    // Writing to a closed pipe then fails with EPIPE instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write fails with EFBIG, reported like any failed copy, instead
    // of the signal ending the run with a temporary left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Declared before the watcher and the engine, which are both given it, so it is destroyed
    // after them.
    StopSignal stop;
    SignalWatcher watcher(stop);

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // lstat does not follow links, so a dangling link counts as an existing path.
    const ParseResult parsed = ArgumentParser::Parse(arguments, [](const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    });
    OutputSink console(STDOUT_FILENO, true);
    if (!parsed) {
        const Refusal refusal = parsed.Error();
        std::string text;
        // A position above 0 names the bad argument, as in Invalid Parameter #3; otherwise a
        // message is shown if there is one, and failing both just the usage text.
        if (refusal.invalidPosition > 0) {
            text = "ERROR : Invalid Parameter #" + std::to_string(refusal.invalidPosition) +
                   " : \"" + OutputFormat::Printable(refusal.invalidArgument) + "\"\n";
        } else if (!refusal.error.empty()) {
            text = "ERROR : " + refusal.error + "\n";
        }
        console.Write(text + usage);
        return 16;
    }

    const Options& options = parsed.Value();
    OutputSink sink(STDOUT_FILENO, options.logFile.empty() || options.tee);
    if (!options.logFile.empty()) {
        if (const int error = sink.OpenLog(options.logFile, options.logAppend, options.unicodeLog);
            error != 0) {
            std::string block;
            RetryRunner::AppendError(block, error, "Opening Log File", options.logFile, false);
            console.Write(block);
            return 16;
        }
    }
    CopyEngine engine(options, sink, stop, std::time(nullptr));
    return engine.Run();
}
