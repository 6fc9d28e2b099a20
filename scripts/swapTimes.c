/* The live frame-time meter's shim (scripts/live-frame-times.py), preloaded
 * into the real program with LD_PRELOAD: it writes the monotonic clock, in
 * nanoseconds, of the window's creation ("window NS") and of the end of
 * every buffer swap ("swap NS") to the file that SWAP_TIMES_FILE names, one
 * line each, and otherwise changes nothing. Without SWAP_TIMES_FILE it writes
 * nothing. The program itself reads no option; this is the meter's own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct SDL_Window SDL_Window;

static FILE* swapLog(void) {
    static FILE* log;
    static int opened;
    if (!opened) {
        const char* path = getenv("SWAP_TIMES_FILE");
        opened = 1;
        /* Line-buffered: the lines are there even if the program is killed. */
        if (path && *path && (log = fopen(path, "w")) != NULL) setvbuf(log, NULL, _IOLBF, 0);
    }
    return log;
}

static void note(const char* what) {
    FILE* log = swapLog();
    struct timespec now;
    if (!log) return;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(log, "%s %lld\n", what, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, unsigned int flags) {
    static SDL_Window* (*real)(const char*, int, int, int, int, unsigned int);
    SDL_Window* window;
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "SDL_CreateWindow");
    note("window");
    window = real(title, x, y, w, h, flags);
    return window;
}

void SDL_GL_SwapWindow(SDL_Window* window) {
    static void (*real)(SDL_Window*);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    note("swap");
}
