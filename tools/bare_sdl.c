/* The least an event-driven SDL2 window costs: a 640 x 480 window that waits for events and
 * repaints in another colour on every key press. The yardstick for the game's own figures. */
#include <SDL.h>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window =
      SDL_CreateWindow("bare-sdl", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  if (!window) return 1;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) return 1;
  Uint8 shade = 40;
  SDL_Event ev;
  for (int running = 1; running;) {
    SDL_SetRenderDrawColor(renderer, 0, 0, shade, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    if (!SDL_WaitEvent(&ev)) break;
    do {
      if (ev.type == SDL_QUIT) running = 0;
      if (ev.type == SDL_KEYDOWN) shade = (Uint8)(shade == 40 ? 200 : 40);
    } while (SDL_PollEvent(&ev));
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
