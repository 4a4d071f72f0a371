/*
 * Puts other words on single rows of a text-mode picture. Each row is searched for the given
 * texts, replacements are printed on a copy of the screen made at the first match, and that copy
 * is rendered. Only the changed rows are then copied over the caller's pixels, so the screen
 * itself stays as it was.
 */
#include "console/web/web_retell.h"

#include <algorithm>
#include <optional>

#include "console/screen.h"

namespace q2 {

bool retell(const Screen& screen, const std::vector<Retelling>& retellings, const uint32_t* pixels,
            int width, int height, std::vector<uint32_t>& out) {
  if (screen.mode() != 0 || retellings.empty() || !pixels) return false;
  const int rows = screen.rows();
  const int cols = screen.columns();
  // Each text row is taken as an equal band of pixel lines, so the rows must divide the height:
  // 400 lines and 25 rows give bands of 16.
  if (rows <= 0 || height % rows != 0) return false;
  std::optional<Screen> told;
  std::vector<int> toldRows;
  for (int row = 1; row <= rows; ++row) {
    std::string text(static_cast<size_t>(cols), ' ');
    for (int col = 1; col <= cols; ++col) {
      text[static_cast<size_t>(col - 1)] = static_cast<char>(screen.charAt(row, col));
    }
    for (const Retelling& r : retellings) {
      const size_t at = r.window.empty() ? std::string::npos : text.find(r.window);
      if (at == std::string::npos) continue;
      if (!told) told = screen;
      const int col = static_cast<int>(at) + 1;
      told->setColor(screen.fgAt(row, col), screen.bgAt(row, col));
      told->locate(row, col);
      // The old text is blanked first because the new one may be shorter or start elsewhere.
      told->print(std::string(r.window.size(), ' '), End::Stay);
      const std::string page = r.page.substr(0, static_cast<size_t>(cols));
      // In 80 columns, 30 characters start at column 26.
      told->locate(row, (cols - static_cast<int>(page.size())) / 2 + 1);
      told->print(page, End::Stay);
      toldRows.push_back(row);
      break;
    }
  }
  if (!told) return false;
  std::vector<uint32_t> picture;
  int w = 0;
  int h = 0;
  told->render(picture, w, h, false);
  if (w != width || h != height) return false;
  // The rest of the picture as it was given: the cursor, say, is drawn there.
  out.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
  const auto band = static_cast<size_t>(height / rows) * static_cast<size_t>(width);
  for (const int row : toldRows) {
    const auto from = static_cast<std::ptrdiff_t>(static_cast<size_t>(row - 1) * band);
    std::copy_n(picture.begin() + from, band, out.begin() + from);
  }
  return true;
}

}  // namespace q2
