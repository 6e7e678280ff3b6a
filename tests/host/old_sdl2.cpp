// A stand-in for a libSDL2 too old for startpic's window presenter: it has the first two
// functions of the presenter's list and none of the rest. Nothing calls them.
extern "C" void SDL_SetHint(void) {}
extern "C" void SDL_Init(void) {}
