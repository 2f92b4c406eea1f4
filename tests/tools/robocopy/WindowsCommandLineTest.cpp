/*
 * Table-driven checks for three functions that split a Windows command line into arguments, quote
 * one argument, and separate the program from the rest of its line. Rows feed parameterised tests,
 * which compare each result with literal expected text. The quoting tests also pass their output
 * back through the splitter, so a fault in the splitter can fail them too. A final exhaustive test
 * covers short strings that the rows don't list.
 */
#include "common/WindowsCommandLine.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    // Becomes the suffix of the generated test name, so it must be unique within its table and
    // hold only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::string commandLine;
    std::vector<std::string> expected;
};

class WindowsCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(WindowsCommandLineTest, SplitsLikeWindows) {
    const auto& row = GetParam();
    EXPECT_EQ(quillmere::SplitWindowsCommandLine(row.commandLine), row.expected);
}

// Backslashes count as escapes only directly before a quote: each pair yields one, and an odd one
// left over makes the quote literal. In a\\\"b" three backslashes give one plus a literal quote,
// and the last quote opens a stretch that ends empty, leaving a\"b. In a\\\\"b c" four give two,
// and the quote then protects the blank.
const SplitCase cases[] = {
    {"empty", "", {}},
    {"only_blanks", " \t  ", {}},
    {"plain_words", "a b\tc", {"a", "b", "c"}},
    {"runs_of_blanks", "  a   b  ", {"a", "b"}},
    {"quoted_blank", R"("a b" c)", {"a b", "c"}},
    {"quote_in_the_middle", R"(d"e f"g)", {"de fg"}},
    {"empty_quotes_make_an_argument", R"("" x)", {"", "x"}},
    {"drive_root_escaped", R"("C:\\" "F:\\" /E)", {R"(C:\)", R"(F:\)", "/E"}},
    {"backslash_quote_stays_inside", R"("c:\temp\" opt3)", {R"(c:\temp" opt3)"}},
    {"backslashes_literal_without_quote", R"(\\server\share\photos)", {R"(\\server\share\photos)"}},
    {"odd_backslashes_escape_quote", R"(a\\\"b)", {R"(a\"b)"}},
    {"even_backslashes_then_quote_toggles", R"(a\\\\"b c")", {R"(a\\b c)"}},
    {"doubled_quote_inside_quotes", R"("a""b")", {R"(a"b)"}},
    {"unclosed_quote_runs_to_end", R"("a b c)", {"a b c"}},
    {"only_space_and_tab_separate", "a\nb", {"a\nb"}},
    {"builder_output",
     R"("C:\Data" "E:\Backup\Data" /E /XO /XD "System Volume Information" "$RECYCLE.BIN" /NP)",
     {R"(C:\Data)", R"(E:\Backup\Data)", "/E", "/XO", "/XD", "System Volume Information",
      "$RECYCLE.BIN", "/NP"}},
    {"linux_paths_and_japanese",
     R"("/home/u/写真 2024" "/mnt/b" /MIR)",
     {"/home/u/写真 2024", "/mnt/b", "/MIR"}},
};

INSTANTIATE_TEST_SUITE_P(Table, WindowsCommandLineTest, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct QuoteCase {
    const char* name;
    std::string argument;
    std::string quoted;
};

class QuoteWindowsArgumentTest : public testing::TestWithParam<QuoteCase> {};

// Quoted, each argument reads back as itself, also between others on one line.
TEST_P(QuoteWindowsArgumentTest, ReadsBackAsOneArgument) {
    const auto& row = GetParam();
    EXPECT_EQ(quillmere::QuoteWindowsArgument(row.argument), row.quoted);
    // Two copies between plain words expose a closing quote that was misread: the argument would
    // then swallow the blank and whatever follows it.
    const std::string line = "/before " + quillmere::QuoteWindowsArgument(row.argument) + " " +
                             quillmere::QuoteWindowsArgument(row.argument) + " /after";
    EXPECT_EQ(quillmere::SplitWindowsCommandLine(line),
              (std::vector<std::string>{"/before", row.argument, row.argument, "/after"}));
}

const QuoteCase quoteCases[] = {
    {"empty", "", R"("")"},
    {"plain", "/data/photos", R"("/data/photos")"},
    {"blanks_and_tabs", " a \t b ", "\" a \t b \""},
    {"quote", R"(Music "Live")", R"("Music \"Live\"")"},
    {"only_quotes", R"("")", R"("\"\"")"},
    {"trailing_backslash", R"(a\)", R"("a\\")"},
    {"drive_root", R"(C:\)", R"("C:\\")"},
    {"trailing_backslashes", R"(a\\)", R"("a\\\\")"},
    {"backslash_before_quote", R"(a\"b)", R"("a\\\"b")"},
    {"backslashes_before_quote", R"(a\\"b)", R"("a\\\\\"b")"},
    {"inner_backslashes_stay", R"(\\server\share\a b)", R"("\\server\share\a b")"},
    {"leading_dash", "-rf", R"("-rf")"},
    {"switch_inside", "x /MIR y", R"("x /MIR y")"},
    {"arguments_of_its_own", R"(photos" "/home/me/important" /MIR "x)",
     R"("photos\" \"/home/me/important\" /MIR \"x")"},
    {"utf8", "写真 \"2024\"", "\"写真 \\\"2024\\\"\""},
};

INSTANTIATE_TEST_SUITE_P(Table, QuoteWindowsArgumentTest, testing::ValuesIn(quoteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every string of the characters that matter, up to four long, survives quoting.
TEST(QuoteWindowsArgumentRoundTrip, EveryShortMixOfQuotesBackslashesAndBlanks) {
    // After C++ escaping this is four characters: backslash, quote, blank and an ordinary letter.
    const std::string alphabet = "\\\" a";
    std::vector<std::string> arguments{""};
    for (std::size_t length = 0; length < 4; ++length) {
        // The copy is needed because push_back below may reallocate the vector and invalidate
        // iterators into it.
        const std::vector<std::string> shorter = arguments;
        for (const std::string& argument : shorter) {
            // Extending only the strings of the current length avoids duplicates. The list grows
            // to 1 + 4 + 16 + 64 + 256 = 341 entries, the empty string included.
            if (argument.size() != length) {
                continue;
            }
            for (const char c : alphabet) {
                arguments.push_back(argument + c);
            }
        }
    }
    for (const std::string& argument : arguments) {
        const std::string line = quillmere::QuoteWindowsArgument(argument) + " " +
                                 quillmere::QuoteWindowsArgument(argument);
        EXPECT_EQ(quillmere::SplitWindowsCommandLine(line),
                  (std::vector<std::string>{argument, argument}))
            << line;
    }
}

struct ProgramLineCase {
    const char* name;
    std::string commandLine;
    std::string program;
    // One unsplit string, unlike the vector in SplitCase, so its quotes are still in place.
    std::string arguments;
};

class SplitWindowsProgramLineTest : public testing::TestWithParam<ProgramLineCase> {};

TEST_P(SplitWindowsProgramLineTest, SplitsOffTheProgram) {
    const auto& row = GetParam();
    const quillmere::WindowsProgramLine line = quillmere::SplitWindowsProgramLine(row.commandLine);
    EXPECT_EQ(line.program, row.program);
    EXPECT_EQ(line.arguments, row.arguments);
}

// Blanks before the program and between it and its arguments are dropped. The program loses its
// quotes and escapes, while the remainder stays raw, as in --hidden "a b".
const ProgramLineCase programLineCases[] = {
    {"empty", "", "", ""},
    {"only_the_program", "/opt/q/quillmere", "/opt/q/quillmere", ""},
    {"unquoted", "/opt/q/quillmere --hidden", "/opt/q/quillmere", "--hidden"},
    {"quoted_with_blanks", R"(  "C:\Program Files\Q\Quillmere.exe"   --hidden)",
     R"(C:\Program Files\Q\Quillmere.exe)", "--hidden"},
    {"escaped_quotes", R"("/home/me/Apps \"x\"/quillmere" --hidden "a b")",
     R"(/home/me/Apps "x"/quillmere)", R"(--hidden "a b")"},
    {"backslash_before_quote", R"("/opt/a\\\" b/q" --hidden)", R"(/opt/a\" b/q)", "--hidden"},
};

INSTANTIATE_TEST_SUITE_P(Table, SplitWindowsProgramLineTest, testing::ValuesIn(programLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
