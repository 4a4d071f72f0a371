// The real program, headless, through the title screen and the settings dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A text dump as rows of code points, so that columns count characters, not UTF-8 bytes.
std::vector<std::u32string> readDump(const fs::path& path) {
  // Binary mode keeps carriage returns in the bytes, to be dropped below. A file that cannot be
  // opened gives one empty row.
  std::ifstream file(path, std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string bytes = buffer.str();
  std::vector<std::u32string> rows(1);
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The lead byte tells how many continuation bytes follow, and 0x3F >> extra keeps just its
    // payload bits. For E2 95 94, extra is 2 and the mask 0x0F, so c goes 0x2, 0x95, 0x2554.
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < bytes.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    // A newline opens the next row at once, so a dump ending in a newline has one empty row after
    // its last line.
    if (c == U'\n') {
      rows.emplace_back();
    } else if (c != U'\r') {
      rows.back().push_back(c);
    }
  }
  return rows;
}

// `text` (ASCII) at row `row`, column `col` of the dump, both from 1.
::testing::AssertionResult shows(const std::vector<std::u32string>& dump, int row, int col,
                                 const std::string& text) {
  if (row < 1 || row > static_cast<int>(dump.size())) {
    return ::testing::AssertionFailure() << "no row " << row;
  }
  const std::u32string& line = dump[static_cast<size_t>(row - 1)];
  const std::u32string want(text.begin(), text.end());
  // substr throws when it starts past the end, so a row too short to reach col counts as empty
  // text and fails as an ordinary mismatch.
  const std::u32string got = line.size() >= static_cast<size_t>(col - 1)
                                 ? line.substr(static_cast<size_t>(col - 1), want.size())
                                 : std::u32string();
  if (got == want) return ::testing::AssertionSuccess();
  std::string shown;
  // One '?' for each character outside ASCII keeps the printed columns in step with the dump.
  for (char32_t c : line) shown.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return ::testing::AssertionFailure() << "row " << row << " is \"" << shown << "\"";
}

TEST(ShellEndToEnd, TitleScreenAndSettingsDialog) {
  const fs::path dir = fs::temp_directory_path() / "q2_shell_e2e";
  // Dumps left by an earlier run must go first, or the checks could pass on stale files.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path script = fs::path(Q2_TEST_DATA_DIR) / "shell" / "title_and_dialog.q2s";
  const std::string command = "cd '" + dir.string() + "' && '" + Q2_BINARY +
                              "' --headless --seed 3 --script '" + script.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const auto title = readDump(dir / "title.txt");
  EXPECT_TRUE(shows(title, 1, 31, "      Quorv-2      "));
  // Direct indexing counts from 0 where shows() counts from 1: title[0][1] is row 1, column 2, the
  // upper left corner of the frame.
  EXPECT_EQ(title[0][1], U'\u2554');
  EXPECT_EQ(title[0][78], U'\u2557');
  EXPECT_EQ(title[11][1], U'\u2551');
  EXPECT_EQ(title[24][1], U'\u255A');
  EXPECT_TRUE(shows(title, 25, 25, "   Press any key to continue   "));
  EXPECT_TRUE(shows(title, 8, 6, "The object is to finish the maze before time runs out"));
  EXPECT_TRUE(shows(title, 13, 33, " Game Controls "));
  EXPECT_EQ(title[12][3], U'\u2500');
  // The four arrows form a cross around row 19, column 34, with up and down on the rows of the E
  // and D checked below.
  EXPECT_EQ(title[17][33], U'\u2191');
  EXPECT_EQ(title[19][33], U'\u2193');
  EXPECT_EQ(title[18][31], U'\u2190');
  EXPECT_EQ(title[18][35], U'\u2192');
  EXPECT_TRUE(shows(title, 18, 61, "E"));
  EXPECT_TRUE(shows(title, 20, 61, "D"));

  const auto dialog = readDump(dir / "dialog.txt");
  EXPECT_TRUE(shows(dialog, 6, 23, "How many players? (1 or 2) 2 "));
  EXPECT_TRUE(shows(dialog, 7, 20, "Default is 1 "));
  EXPECT_TRUE(shows(dialog, 9, 23, "Difficulty level? (1 to 9) 9 "));
  EXPECT_TRUE(shows(dialog, 12, 23, "Play how many mazes? (1 to 99) 5x "));
  EXPECT_TRUE(shows(dialog, 15, 23, "How many monsters? (0 to 20) 20 "));
  EXPECT_TRUE(shows(dialog, 16, 20, "Default is 0 "));
  EXPECT_TRUE(shows(dialog, 18, 23, "Visible mazes? (Y or N) n"));
  EXPECT_TRUE(shows(dialog, 19, 20, "Default is YES"));

  // After the dialog the play screen is up: 40 columns.
  const auto play = readDump(dir / "play.txt");
  ASSERT_GE(play.size(), 25u);
  EXPECT_LE(play[0].size(), 40u);
  // A failed ASSERT returns before this line and leaves the dumps in place to look at.
  fs::remove_all(dir);
}

}  // namespace
