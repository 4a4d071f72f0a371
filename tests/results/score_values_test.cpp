// The scores a table can hold are 16-bit: a field outside them is refused whole, never read as
// another number that a save would then write back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "results/score_file.h"
#include "results_test_support.h"

namespace q2 {
namespace {

using testing_support::TempDir;
using testing_support::writeBytes;

TEST(ScoreValues, OnlySixteenBitDecimalsReadAsScores) {
  const struct {
    std::string field;
    std::optional<int16_t> score;  // nothing: refused
  } cases[] = {
      {"32767", 32767},
      {"-32768", -32768},
      {"+12", 12},
      {"000000000000000000000000042", 42},
      {"32768", std::nullopt},
      {"-32769", std::nullopt},
      {"65536", std::nullopt},
      {"100001", std::nullopt},
      {"18446744073709551621", std::nullopt},  // 2^64 + 5
      {"99999999999999999999999999999999999999", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"12a", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    TempDir dir;
    const std::string name = (dir.path() / "SCORE.DAT").string();
    writeBytes(name, "\"Ann\"," + c.field + ",\"Bo\",1\r\n");
    std::string text;
    int16_t score = 7;
    SequentialFile in(name, SequentialFile::Mode::Input);
    if (c.score) {
      in.readFields({&text, &score});
      EXPECT_EQ(score, *c.score);
    } else {
      try {
        in.readFields({&text, &score});
        ADD_FAILURE() << "read as " << score;
      } catch (const FatalError& e) {
        EXPECT_NE(e.message.find("field 2"), std::string::npos) << e.message;
      }
    }
  }
}

}  // namespace
}  // namespace q2
