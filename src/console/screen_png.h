// The screen as a PNG file, pixel for pixel: the headless runner's shots and the window's
// screenshot key write the same bytes for the same screen.
#pragma once

#include <cstdio>

namespace q2 {

class Screen;

// Writes the screen, text cursor included (a picture shows where typing goes), to an open file.
// False when the screen is empty or the file could not take it all.
bool writeScreenPng(const Screen& screen, std::FILE* file);

}  // namespace q2
