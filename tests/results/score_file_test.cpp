/*
 * Checks how names and scores travel through a sequential text file and back. Output mode turns a
 * list of typed values into one comma-separated line, and Input mode fills a list of typed
 * pointers from the fields it finds. The tests compare raw bytes as well as values read back, so a
 * mistake shared by writer and reader still shows. Files live in a TempDir made for the test or
 * case, so nothing carries over.
 */
#include "results/score_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "results_test_support.h"

namespace q2 {
namespace {

using testing_support::filesIn;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

TEST(ScoreFile, FullTableSurvivesARoundTrip) {
  TempDir dir;
  const std::string name = (dir.path() / "SCORE.DAT").string();
  const std::vector<std::string> names = {"Ann", "Bo, Jr.",   "  spaced  ", "",     "it's",
                                          "x",   "Zed Zebra", "-7",         "a\tb", "Player-10"};
  // Both 16-bit limits appear here, and the names beside them include a comma, outer blanks, a
  // tab, an empty string and "-7", which must come back as text.
  const std::vector<int16_t> scores = {32767, 27900, 5000, 1, 0, 0, -1, -500, -32767, -32768};
  std::vector<FieldValue> values;
  for (size_t i = 0; i < names.size(); ++i) {
    values.emplace_back(names[i]);
    values.emplace_back(scores[i]);
  }
  {
    SequentialFile out(name, SequentialFile::Mode::Output);
    out.writeFields(values);
    // Closing is what puts the new contents under the final name;
    // AbandonedOutputLeavesTheFileAndNoTemporary shows that without it the old file stays.
    out.closeFile();
  }
  const std::string bytes = readBytes(name);
  EXPECT_TRUE(bytes.starts_with("\"Ann\",32767,\"Bo, Jr.\",27900,\"  spaced  \",5000,\"\",1,"))
      << bytes;
  EXPECT_TRUE(bytes.ends_with(",\"Player-10\",-32768\r\n")) << bytes;

  std::vector<std::string> readNames(10);
  std::vector<int16_t> readScores(10);
  std::vector<FieldTarget> targets;
  for (size_t i = 0; i < names.size(); ++i) {
    // The pointer type decides how a field is parsed, so targets must alternate in the same order
    // as the values written.
    targets.emplace_back(&readNames[i]);
    targets.emplace_back(&readScores[i]);
  }
  SequentialFile in(name, SequentialFile::Mode::Input);
  in.readFields(targets);
  in.closeFile();
  EXPECT_EQ(readNames, names);
  EXPECT_EQ(readScores, scores);
}

TEST(ScoreFile, LineFormat) {
  EXPECT_EQ(formatFields({std::string("A b"), int16_t{-5}, std::string(""), int16_t{12}}),
            "\"A b\",-5,\"\",12\r\n");
  // The format has no escape for a double quote.
  EXPECT_EQ(formatFields({std::string("Say \"hi\"")}), "\"Say 'hi'\"\r\n");
}

TEST(ScoreFile, FieldsEndAtCommasAndLineEnds) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> texts;  // read as text, integer, text, integer
    std::vector<int16_t> numbers;
  };
  const Case cases[] = {
      {"one line", "\"A\",1,\"B\",-2\r\n", {"A", "B"}, {1, -2}},
      {"several lines", "\"A\"\r\n1\r\n\"B\"\r\n-2\r\n", {"A", "B"}, {1, -2}},
      {"blanks, tabs and line feeds before fields",
       "  \"A\",\t 1,\n\n \"B\",\r\n  -2",
       {"A", "B"},
       {1, -2}},
      {"unquoted text loses its trailing blanks", "  A b  ,7,C,+8\n", {"A b", "C"}, {7, 8}},
      {"a quoted field keeps commas and leading blanks",
       "\" x, y\",3,\"\",4",
       {" x, y", ""},
       {3, 4}},
      {"blanks after a number", "\"A\",12  ,\"B\",5   \r\n", {"A", "B"}, {12, 5}},
      {"a quoted number reads as the number", "\"A\",\"5\",\"B\",\"-20\"", {"A", "B"}, {5, -20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = (dir.path() / "SCORE.DAT").string();
    writeBytes(name, c.bytes);
    std::string t1, t2;
    // No case expects -99, so a number the reader failed to store shows up.
    int16_t n1 = -99, n2 = -99;
    SequentialFile in(name, SequentialFile::Mode::Input);
    in.readFields({&t1, &n1, &t2, &n2});
    EXPECT_EQ(std::vector<std::string>({t1, t2}), c.texts);
    EXPECT_EQ(std::vector<int16_t>({n1, n2}), c.numbers);
  }
}

TEST(ScoreFile, ExistenceOfNames) {
  TempDir dir;
  EXPECT_FALSE(fileExists(""));
  EXPECT_FALSE(fileExists((dir.path() / "none").string()));
  // A directory counts as existing too, while an empty name does not.
  EXPECT_TRUE(fileExists(dir.path().string()));
  writeBytes(dir.path() / "f", "x");
  EXPECT_TRUE(fileExists((dir.path() / "f").string()));
}

TEST(ScoreFile, AbandonedOutputLeavesTheFileAndNoTemporary) {
  TempDir dir;
  const std::string name = (dir.path() / "SCORE.DAT").string();
  writeBytes(name, "old\r\n");
  {
    SequentialFile out(name, SequentialFile::Mode::Output);
    // The block ends without closeFile, so the destructor has to discard the output.
    out.writeFields({std::string("new"), int16_t{1}});
  }
  EXPECT_EQ(readBytes(name), "old\r\n");
  // The listing must equal this single name, so a leftover temporary would fail the comparison.
  EXPECT_EQ(filesIn(dir.path()), "SCORE.DAT");
}

}  // namespace
}  // namespace q2
