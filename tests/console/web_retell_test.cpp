/*
 * Checks that retell replaces a line of words in a rendered picture of a text screen, and returns
 * false when there is nothing to replace. The first test compares its output with a screen that
 * had the new words from the start; the second expects the output vector untouched.
 */
#include "console/web/web_retell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"

namespace q2 {
namespace {

constexpr const char* kWindowWords = "Window and sound by SDL2";

// A framed text screen, as the title draws it, with `line` centred on row 5 and a line under it.
Screen titleLike(const std::string& line) {
  Screen s;
  s.setColor(14, 1);
  s.clear();
  for (const int row : {5, 6}) {
    s.locate(row, 1);
    s.print("\xba", End::Stay);
    s.locate(row, 80);
    s.print("\xba", End::Stay);
  }
  // Columns count from 1: the 24 characters of kWindowWords start at (80 - 24) / 2 + 1 = 29, a
  // line of 52 at 15. A replacement of another length must therefore be centred afresh, with no
  // ends of the old words left over.
  s.locate(5, (80 - static_cast<int>(line.size())) / 2 + 1);
  s.print(line, End::Stay);
  s.locate(6, 30);
  s.print("Text in bitmap fonts", End::Stay);
  return s;
}

std::vector<uint32_t> picture(const Screen& s) {
  std::vector<uint32_t> pixels;
  int w = 0;
  int h = 0;
  s.render(pixels, w, h, false);
  return pixels;
}

TEST(WebRetell, ThePageShowsItsWordsWhereTheWindowsStand) {
  struct Case {
    const char* what;
    std::string page;
  } cases[] = {
      {"shorter", "By the browser"},
      {"as long", "Page and sound by a page"},
      {"longer", "Page and sound by the browser, built with emscripten"},
  };
  for (const Case& c : cases) {
    const Screen screen = titleLike(kWindowWords);
    // The other rows stay as given, with whatever the frontend drew there (a cursor, say).
    std::vector<uint32_t> given = picture(screen);
    // Neither screen holds this pixel, so it survives only if retell starts from the given picture
    // instead of rendering the screen anew.
    given[0] = 0xFF123456;
    std::vector<uint32_t> want = picture(titleLike(c.page));
    want[0] = 0xFF123456;
    std::vector<uint32_t> told;
    ASSERT_TRUE(retell(screen, {{"no such line", "x"}, {kWindowWords, c.page}}, given.data(), 640,
                       400, told))
        << c.what;
    EXPECT_EQ(told, want) << c.what;
  }
}

TEST(WebRetell, LeavesEveryOtherPictureAsItIs) {
  Screen graphics;
  graphics.setMode(7);
  graphics.locate(5, 1);
  // These are the very words the pair looks for, so the refusal has to come from the mode.
  graphics.print(kWindowWords, End::Stay);
  struct Case {
    const char* what;
    Screen screen;
  } cases[] = {
      {"no such line", titleLike("Window and sound by the browser")},
      {"a graphics mode", graphics},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> pixels;
    int w = 0;
    int h = 0;
    c.screen.render(pixels, w, h, false);
    // Filled beforehand to show that a refusal neither clears nor resizes the output.
    std::vector<uint32_t> told = {1, 2, 3};
    EXPECT_FALSE(retell(c.screen, {{kWindowWords, "Page and sound by the browser"}}, pixels.data(),
                        w, h, told))
        << c.what;
    EXPECT_EQ(told, (std::vector<uint32_t>{1, 2, 3})) << c.what;
  }
}

}  // namespace
}  // namespace q2
