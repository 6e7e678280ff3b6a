// sdl_image_load FILE: SDL2_image's load of a picture into a surface, as a program that shows one
// would start; the peer of the whole-process picture benchmark. Exit status 0 when loaded.
#include <SDL.h>
#include <SDL_image.h>

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  SDL_Surface *surface = IMG_Load(argv[1]);
  if (surface == nullptr) return 1;
  SDL_FreeSurface(surface);
  return 0;
}
