/*
 * Keeps the emulated screen as a grid of character cells and, in the graphics modes, a buffer of
 * colour numbers, and turns them into RGB pixels on request. Printing goes through putChar, which
 * writes the cell and, in graphics, also paints the glyph into the buffer; shapes touch the buffer
 * alone. Colour numbers become real colours only when read out, so a new background or palette
 * recolours what is already drawn. setMode sizes both stores and must succeed with a graphics mode
 * before shapes have an effect. Changes raise a version counter that tells a viewer to draw again.
 */
#include "console/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "console/cp437.h"
#include "console/font.h"
#include "console/palette.h"

namespace q2 {

namespace {

constexpr int kWidth = 320;  // graphics modes
constexpr int kHeight = 200;
constexpr int kTextWidth = 640;  // mode 0 picture
constexpr int kTextHeight = 400;
constexpr int kCell = 8;

// Coordinates are the adapter's 16-bit numbers; anything further out is off screen anyway.
int toPixel(double v) {
  // NaN is caught first: clamp would let it through, and converting it to int is undefined. Under
  // the default rounding mode halves go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::nearbyint(std::clamp(v, -32768.0, 32767.0)));
}

// Gives the digits without a sign, which callers add themselves. The 64-bit parameter lets the
// lowest int32_t be negated without overflow.
std::string digitsOf(int64_t n, bool separators) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (!separators) return digits;
  std::string out;
  const int len = static_cast<int>(digits.size());
  for (int i = 0; i < len; ++i) {
    // A comma goes in wherever a multiple of three digits is left: for 1234567 that is before i =
    // 1 and i = 4, giving 1,234,567.
    if (i > 0 && (len - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

Screen::Screen() : Screen(Display::Ega) {}

// Starts in text mode, so the pixel buffer stays empty; the cells must exist before the first
// print indexes them.
Screen::Screen(Display display) : display_(display) {
  blankCells();
}

// The new colours and column count are set before clear(), which builds the blank cells from them.
// Setting the current mode again also wipes the screen and resets the colours.
bool Screen::setMode(int mode) {
  const bool available = mode == 0 || (mode == 1 && display_ != Display::None) ||
                         (mode == 7 && display_ == Display::Ega);
  if (!available) return false;
  mode_ = mode;
  cols_ = mode == 0 ? 80 : 40;
  rows_ = 25;
  fg_ = mode == 1 ? 3 : 7;
  bg_ = 0;
  cgaPalette_ = 1;
  pixels_.assign(graphics() ? kWidth * kHeight : 0, 0);
  clear();
  return true;
}

// Sizes the mode cannot show are ignored, and asking for the present size keeps the contents. A
// real change clears, since the cells are indexed by column count.
void Screen::setTextSize(int cols, int rows) {
  const bool valid = rows == 25 && (graphics() ? cols == 40 : (cols == 40 || cols == 80));
  if (!valid || (cols == cols_ && rows == rows_)) return;
  cols_ = cols;
  rows_ = rows;
  clear();
}

// In mode 1 a single argument sets the background, in the other modes the foreground. Text cells
// carry their own colours, so in mode 0 only later output is affected and the version stays.
void Screen::setColor(int a) {
  if (mode_ == 1) {
    bg_ = std::clamp(a, 0, 15);
  } else {
    fg_ = std::clamp(a, 0, 15);
  }
  if (graphics()) changed();
}

void Screen::setColor(int a, int b) {
  if (mode_ == 1) {
    bg_ = std::clamp(a, 0, 15);
    // Only the lowest bit picks the palette: 2 selects palette 0 and 3 selects palette 1.
    cgaPalette_ = b & 1;
  } else {
    fg_ = std::clamp(a, 0, 15);
    bg_ = std::clamp(b, 0, mode_ == 0 ? 7 : 15);
  }
  if (graphics()) changed();
}

void Screen::blankCells() {
  cells_.assign(static_cast<size_t>(rows_ * cols_),
                Cell{' ', static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_)});
}

void Screen::clear() {
  blankCells();
  // Pixel number 0 is displayed as the background, so zeroes blank the picture whatever the
  // background is.
  std::fill(pixels_.begin(), pixels_.end(), 0);
  row_ = 1;
  col_ = 1;
  changed();
}

void Screen::locate(int row, int col) {
  row_ = std::clamp(row, 1, rows_);
  col_ = std::clamp(col, 1, cols_);
  if (cursorVisible_) changed();
}

// Both stores move up together, one cell row and its band of 8 x 320 = 2560 pixels. Moving front
// to back is right here because the destination lies before the source.
void Screen::scroll() {
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(),
            Cell{' ', static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_)});
  if (graphics()) {
    const int band = kCell * kWidth;
    std::move(pixels_.begin() + band, pixels_.end(), pixels_.begin());
    std::fill(pixels_.end() - band, pixels_.end(), 0);
  }
}

void Screen::newLine() {
  col_ = 1;
  if (row_ < rows_) {
    ++row_;
  } else {
    scroll();
  }
}

void Screen::putChar(uint8_t code) {
  // The wrap is put off until another character arrives: the 80th character leaves col_ at 81.
  // Filling the bottom row therefore does not scroll by itself, and a newline after a full row
  // moves down just once.
  if (col_ > cols_) newLine();
  Cell& cell = cells_[static_cast<size_t>((row_ - 1) * cols_ + col_ - 1)];
  cell = Cell{code, static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_)};
  if (graphics()) {
    const uint8_t* glyph = font::cellGlyph(code);
    const int x0 = (col_ - 1) * kCell;
    const int y0 = (row_ - 1) * kCell;
    for (int y = 0; y < kCell; ++y) {
      uint8_t* out = &pixels_[static_cast<size_t>((y0 + y) * kWidth + x0)];
      // The glyph's clear bits write 0, so a character replaces what was drawn under its cell.
      for (int x = 0; x < kCell; ++x)
        out[x] = static_cast<uint8_t>((glyph[y] & (0x80 >> x)) ? fg_ : 0);
    }
  }
  ++col_;
}

void Screen::print(std::string_view text, End end) {
  const int length = static_cast<int>(text.size());
  // Text that does not fit in the rest of the row starts on a new one: from column 70 of 80 there
  // is room for 11 characters, and 12 move down. From column 1 longer text simply wraps in
  // putChar.
  if (col_ > 1 && length > cols_ - col_ + 1) newLine();
  for (char c : text) putChar(static_cast<uint8_t>(c));
  if (end == End::Newline) newLine();
  changed();
}

// A positive number gets a blank in the sign's place and both kinds get one behind: 5 prints as "
// 5 " and -5 as "-5 ".
void Screen::printNumber(int32_t n, End end) {
  print((n < 0 ? "-" : " ") + digitsOf(n, false) + " ", end);
}

void Screen::printUsing(std::string_view mask, int32_t n, End end) {
  const size_t first = mask.find('#');
  if (first == std::string_view::npos) {
    print(std::string(mask) + digitsOf(n, false), end);
    return;
  }
  size_t last = first;
  bool separators = false;
  // The field ends at its last '#', so a comma behind that is ordinary text, while one inside asks
  // for separators and counts as a place.
  for (size_t i = first; i < mask.size() && (mask[i] == '#' || mask[i] == ','); ++i) {
    if (mask[i] == '#') last = i;
  }
  for (size_t i = first; i <= last; ++i) separators |= mask[i] == ',';
  const size_t places = last - first + 1;

  std::string number = (n < 0 ? "-" : "") + digitsOf(n, separators);
  // The minus sign and commas use up places too. With "##,###", 1234 becomes " 1,234", while
  // 1234567 needs nine places and prints in full as "%1,234,567".
  if (number.size() > places) {
    number = "%" + number;
  } else {
    number.insert(0, places - number.size(), ' ');
  }
  // The mask is used once: its text up to a second field prints, the rest does not.
  std::string_view after = mask.substr(last + 1);
  after = after.substr(0, after.find('#'));
  print(std::string(mask.substr(0, first)) + number + std::string(after), end);
}

// A column already passed is reached on the next row: from column 31, going to 20 starts a new row
// and prints 19 blanks. The blanks overwrite the cells they cross.
void Screen::tabTo(int col) {
  col = std::clamp(col, 1, cols_);
  if (col_ > col) newLine();
  if (col_ < col) print(std::string(static_cast<size_t>(col - col_), ' '), End::Stay);
}

// The text colour marker is tested before the clamp, which would turn its -1 into 0. In mode 1 a
// colour of 9 becomes 3.
int Screen::drawColor(int color) const {
  if (color == kTextColor) return fg_;
  return std::clamp(color, 0, maxColor());
}

// Clips one pixel at a time, so shapes may run off the screen; raising the version is left to the
// drawing method.
void Screen::plot(int x, int y, int color) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  pixels_[static_cast<size_t>(y * kWidth + x)] = static_cast<uint8_t>(color);
}

// Bresenham's line for all directions, both ends included. dy is kept negative, and e2 is taken
// once so that both tests judge the same error. From (0,0) to (3,1) it plots (0,0), (1,0), (2,1),
// (3,1).
void Screen::line(int x1, int y1, int x2, int y2, int color) {
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x1, y1, color);
    if (x1 == x2 && y1 == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void Screen::drawLine(double x1, double y1, double x2, double y2, int color) {
  if (!graphics()) return;
  line(toPixel(x1), toPixel(y1), toPixel(x2), toPixel(y2), drawColor(color));
  changed();
}

void Screen::drawBox(double x1, double y1, double x2, double y2, int color) {
  if (!graphics()) return;
  const int c = drawColor(color);
  const int left = std::min(toPixel(x1), toPixel(x2));
  const int right = std::max(toPixel(x1), toPixel(x2));
  const int top = std::min(toPixel(y1), toPixel(y2));
  const int bottom = std::max(toPixel(y1), toPixel(y2));
  line(left, top, right, top, c);
  line(left, bottom, right, bottom, c);
  line(left, top, left, bottom, c);
  line(right, top, right, bottom, c);
  changed();
}

void Screen::fillBox(double x1, double y1, double x2, double y2, int color) {
  if (!graphics()) return;
  const int c = drawColor(color);
  // Clipped up front because the loop writes without plot(). A box wholly outside leaves an empty
  // range: x from 330 to 400 gives left 330 and right 319.
  const int left = std::max(std::min(toPixel(x1), toPixel(x2)), 0);
  const int right = std::min(std::max(toPixel(x1), toPixel(x2)), kWidth - 1);
  const int top = std::max(std::min(toPixel(y1), toPixel(y2)), 0);
  const int bottom = std::min(std::max(toPixel(y1), toPixel(y2)), kHeight - 1);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x)
      pixels_[static_cast<size_t>(y * kWidth + x)] = static_cast<uint8_t>(c);
  }
  changed();
}

// The graphics modes show 320 x 200 on a 4:3 screen, so a pixel is 6/5 as tall as it is wide and
// a round circle has a y radius of 5/6 of its x radius. Both radii are rounded to whole pixels so
// that the outline stays symmetric about its centre pixel.
void Screen::drawCircle(double cx, double cy, double r, int color) {
  if (!graphics() || std::isnan(r) || r < 0) return;
  const int c = drawColor(color);
  const int x0 = toPixel(cx);
  const int y0 = toPixel(cy);
  const int64_t rx = toPixel(std::min(r, 32767.0));
  // A radius of 60 gives rx = 60 and ry = 50.
  const int64_t ry = toPixel(std::min(r, 32767.0) * 5.0 / 6.0);
  auto plot4 = [&](int64_t x, int64_t y) {
    plot(x0 + static_cast<int>(x), y0 + static_cast<int>(y), c);
    plot(x0 - static_cast<int>(x), y0 + static_cast<int>(y), c);
    plot(x0 + static_cast<int>(x), y0 - static_cast<int>(y), c);
    plot(x0 - static_cast<int>(x), y0 - static_cast<int>(y), c);
  };
  // Too flat for the ellipse steps: a radius of 0.55 rounds to rx = 1 and ry = 0 and is drawn as
  // three pixels in a row.
  if (rx == 0 || ry == 0) {
    line(x0 - static_cast<int>(rx), y0 - static_cast<int>(ry), x0 + static_cast<int>(rx),
         y0 + static_cast<int>(ry), c);
    changed();
    return;
  }
  // Midpoint ellipse, all terms scaled by 4 to stay in integers.
  const int64_t rx2 = rx * rx;
  const int64_t ry2 = ry * ry;
  int64_t x = 0;
  int64_t y = ry;
  int64_t dx = 0;
  int64_t dy = 2 * rx2 * y;
  // The sign of d tells whether the midpoint between the two candidate pixels lies inside the
  // ellipse. For radii 60 and 50 it starts at -706400, so the first step keeps y. The products
  // outgrow 32 bits for large radii, hence int64_t.
  int64_t d = 4 * (ry2 - rx2 * ry) + rx2;
  // dx stays 2 * ry2 * x and dy stays 2 * rx2 * y. While dx is smaller the arc is nearer flat, so
  // x moves each time and y only sometimes.
  while (dx < dy) {
    plot4(x, y);
    ++x;
    dx += 2 * ry2;
    if (d < 0) {
      d += 4 * (dx + ry2);
    } else {
      --y;
      dy -= 2 * rx2;
      d += 4 * (dx - dy + ry2);
    }
  }
  // On the steep part the roles swap, so d is worked out afresh for the midpoint (x + 1/2, y - 1).
  // The loop runs through y = 0 to close the outline at the sides.
  d = ry2 * (2 * x + 1) * (2 * x + 1) + 4 * rx2 * (y - 1) * (y - 1) - 4 * rx2 * ry2;
  while (y >= 0) {
    plot4(x, y);
    --y;
    dy -= 2 * rx2;
    if (d > 0) {
      d += 4 * (rx2 - dy);
    } else {
      ++x;
      dx += 2 * ry2;
      d += 4 * (dx - dy + rx2);
    }
  }
  changed();
}

void Screen::setCursorVisible(bool visible) {
  if (visible == cursorVisible_) return;
  cursorVisible_ = visible;
  changed();
}

int Screen::pixel(int x, int y) const {
  if (!graphics() || x < 0 || y < 0 || x >= kWidth || y >= kHeight) return -1;
  return pixels_[static_cast<size_t>(y * kWidth + x)];
}

uint32_t Screen::shownColor(int number) const {
  if (mode_ == 1) return cgaColor(number, bg_, cgaPalette_);
  // In the 16-colour mode only number 0 follows the background; the others keep their own colour.
  return pcColor(number == 0 ? bg_ : number);
}

uint32_t Screen::pixelRgb(int x, int y) const {
  if (x < 0 || y < 0 || x >= renderWidth() || y >= renderHeight()) return 0;
  if (graphics()) return shownColor(pixels_[static_cast<size_t>(y * kWidth + x)]);
  const int cellWidth = kTextWidth / cols_;
  const Cell& cell = cells_[static_cast<size_t>((y / font::kTextHeight) * cols_ + x / cellWidth)];
  const uint8_t bits = font::textGlyph(cell.ch)[y % font::kTextHeight];
  // Maps a picture column to one of the glyph's 8: with 40 columns cells are 16 wide, so offsets 4
  // and 5 both read glyph column 2.
  const int gx = (x % cellWidth) * 8 / cellWidth;
  return pcColor((bits & (0x80 >> gx)) ? cell.fg : cell.bg);
}

uint8_t Screen::charAt(int row, int col) const {
  if (row < 1 || col < 1 || row > rows_ || col > cols_) return 0;
  return cells_[static_cast<size_t>((row - 1) * cols_ + col - 1)].ch;
}

int Screen::fgAt(int row, int col) const {
  if (row < 1 || col < 1 || row > rows_ || col > cols_) return -1;
  return cells_[static_cast<size_t>((row - 1) * cols_ + col - 1)].fg;
}

int Screen::bgAt(int row, int col) const {
  if (row < 1 || col < 1 || row > rows_ || col > cols_) return -1;
  return cells_[static_cast<size_t>((row - 1) * cols_ + col - 1)].bg;
}

// Reads the cells, so shapes drawn in graphics modes do not appear, and trailing blanks are kept.
std::string Screen::textDump() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      appendUtf8(out, cp437ToUnicode(cells_[static_cast<size_t>(r * cols_ + c)].ch));
    }
    out += '\n';
  }
  return out;
}

int Screen::renderWidth() const {
  return graphics() ? kWidth : kTextWidth;
}
int Screen::renderHeight() const {
  return graphics() ? kHeight : kTextHeight;
}

void Screen::renderText(uint32_t* out, bool cursorOn) const {
  const int cellWidth = kTextWidth / cols_;
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      const Cell& cell = cells_[static_cast<size_t>(r * cols_ + c)];
      const uint8_t* glyph = font::textGlyph(cell.ch);
      const uint32_t fg = pcColor(cell.fg);
      const uint32_t bg = pcColor(cell.bg);
      // With a wrap pending col_ is one past the row, so the cursor is shown on the last column
      // instead.
      const bool cursorHere = cursorOn && r == row_ - 1 && c == std::min(col_, cols_) - 1;
      for (int y = 0; y < font::kTextHeight; ++y) {
        uint32_t* line = out + (r * font::kTextHeight + y) * kTextWidth + c * cellWidth;
        const bool underline = cursorHere && y >= font::kTextHeight - 2;
        for (int x = 0; x < cellWidth; ++x) {
          const int gx = x * 8 / cellWidth;
          line[x] = underline || (glyph[y] & (0x80 >> gx)) ? fg : bg;
        }
      }
    }
  }
}

void Screen::renderGraphics(uint32_t* out, bool cursorOn) const {
  uint32_t shown[16];
  for (int i = 0; i < 16; ++i) shown[i] = shownColor(i);
  // The mask keeps the index within the 16-entry table.
  for (size_t i = 0; i < pixels_.size(); ++i) out[i] = shown[pixels_[i] & 15];
  if (cursorOn) {
    const int x0 = (std::min(col_, cols_) - 1) * kCell;
    // The cursor is the bottom pixel line of its cell, row 25 giving y = 199. It goes into the
    // output only, so the stored picture needs no repair afterwards.
    const int y = row_ * kCell - 1;
    for (int x = 0; x < kCell; ++x) out[y * kWidth + x0 + x] = shown[fg_];
  }
}

void Screen::render(std::vector<uint32_t>& pixels, int& width, int& height, bool cursorOn) const {
  width = renderWidth();
  height = renderHeight();
  pixels.resize(static_cast<size_t>(width * height));
  // The cursor appears only if both the caller and the screen's own state want it.
  cursorOn = cursorOn && cursorVisible_;
  if (graphics()) {
    renderGraphics(pixels.data(), cursorOn);
  } else {
    renderText(pixels.data(), cursorOn);
  }
}

}  // namespace q2
