// The headless recorder behind orvalune-capture: loads the demo in an
// off-screen GL context and renders chosen moments or a range of frames to
// PNG files, or a range of frames to a video with its soundtrack through the
// ffmpeg program; it also writes the soundtrack alone as a WAV file.
//
// The film's clock is fixed: frame k is at t = k / fps. Any moment is reached
// by running the timeline at every frame time from 0, so one-shot events of
// the film happen exactly as they would when played. Random draws at run time
// (lightning, birds) happen once per frame, so frames depend on the fps.
//
// The module, one file per job: options.h (command line, file names, frame
// clock), png.h (pictures), ffmpeg.h (the ffmpeg launcher), soundtrack.h (the
// song and its muxing into a video), profile.h (--profile), and this file
// (the film clock, progress, moments and ranges).
#pragma once

#include <string>
#include <vector>

// Does everything the command line (without the program name) asks for.
// Returns the process exit code: 0 on success, 1 after printing one line
// "orvalune-capture: ..." on stderr. The demo it loads is never torn down:
// the caller ends the process without running static destructors.
int runRecorder(const std::vector<std::string>& args);
