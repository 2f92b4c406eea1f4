#include "common/WindowsCommandLine.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* name;
    std::string commandLine;
    std::vector<std::string> expected;
};

class WindowsCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(WindowsCommandLineTest, SplitsLikeWindows) {
    const auto& row = GetParam();
    EXPECT_EQ(quillmere::SplitWindowsCommandLine(row.commandLine), row.expected);
}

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
