// The emulated PC screen: text mode 0 (80 x 25, drawn with an 8 x 16 font into 640 x 400 pixels)
// and the 320 x 200 graphics modes 7 (16 colours) and 1 (4 colours, palette 1), with a text grid
// of 8 x 8 cells in the graphics modes. Holds only state; events and time are the Console's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q2 {

enum class Display { Ega, Cga, None };  // what the emulated graphics adapter offers
enum class End { Stay, Newline };       // how a print leaves the cursor

constexpr int kTextColor = -1;  // "no colour given": draw in the current text colour

class Screen {
 public:
  Screen();
  explicit Screen(Display display);

  // --- the operations the game uses ---------------------------------------------------------
  bool setMode(int mode);  // false (and nothing changes) when the display lacks the mode
  void setTextSize(int cols, int rows);
  void setColor(int a);
  void setColor(int a, int b);
  void clear();
  void locate(int row, int col);
  void print(std::string_view text, End end);  // bytes are code page 437
  void printNumber(int32_t n, End end);
  void printUsing(std::string_view mask, int32_t n, End end);
  void tabTo(int col);
  void drawLine(double x1, double y1, double x2, double y2, int color = kTextColor);
  void drawBox(double x1, double y1, double x2, double y2, int color = kTextColor);
  void fillBox(double x1, double y1, double x2, double y2, int color = kTextColor);
  void drawCircle(double cx, double cy, double r, int color = kTextColor);

  // --- cursor and cells, for the line editor ------------------------------------------------
  int mode() const { return mode_; }
  int columns() const { return cols_; }
  int rows() const { return rows_; }
  int cursorRow() const { return row_; }
  // One past the last column while a print that filled the row waits for the next one to wrap.
  int cursorCol() const { return col_; }
  void setCursorVisible(bool visible);
  bool cursorVisible() const { return cursorVisible_; }
  int foreground() const { return fg_; }
  int background() const { return bg_; }

  // --- inspection: tests, shots and dumps ----------------------------------------------------
  // Graphics modes: the colour number stored at a pixel (after the mode's clamp), -1 outside.
  int pixel(int x, int y) const;
  // The displayed colour of a pixel as 0xAARRGGBB (text mode: of the 640 x 400 picture).
  uint32_t pixelRgb(int x, int y) const;
  // Text grid (rows and columns from 1): the character code and, in mode 0, its colours.
  uint8_t charAt(int row, int col) const;
  int fgAt(int row, int col) const;
  int bgAt(int row, int col) const;
  // The text grid as UTF-8 lines (code page 437 mapped to Unicode), one line a row.
  std::string textDump() const;
  // The picture: 640 x 400 in mode 0, 320 x 200 in modes 7 and 1. `cursorOn` draws the text
  // cursor where it stands when it is visible.
  void render(std::vector<uint32_t>& pixels, int& width, int& height, bool cursorOn) const;
  int renderWidth() const;
  int renderHeight() const;
  // Grows with every change of what the screen shows; a frontend presents when it moved.
  uint64_t version() const { return version_; }

 private:
  friend uint64_t hashScreen(const Screen& screen);
  Display display_ = Display::Ega;
  int mode_ = 0;
  int cols_ = 80;
  int rows_ = 25;
  int row_ = 1;
  int col_ = 1;
  int fg_ = 7;
  int bg_ = 0;
  bool cursorVisible_ = false;
  uint64_t version_ = 0;

  struct Cell {
    uint8_t ch = ' ';
    uint8_t fg = 7;
    uint8_t bg = 0;
  };
  std::vector<Cell> cells_;      // rows_ x cols_, row by row
  std::vector<uint8_t> pixels_;  // graphics modes: kWidth x kHeight colour numbers
  int cgaPalette_ = 1;

  bool graphics() const { return mode_ != 0; }
  int maxColor() const { return mode_ == 1 ? 3 : 15; }
  int drawColor(int color) const;
  void changed() { ++version_; }
  void blankCells();
  void newLine();
  void scroll();
  void putChar(uint8_t code);
  void plot(int x, int y, int color);
  void line(int x1, int y1, int x2, int y2, int color);
  uint32_t shownColor(int number) const;
  void renderText(uint32_t* out, bool cursorOn) const;
  void renderGraphics(uint32_t* out, bool cursorOn) const;
};

}  // namespace q2
