#!/usr/bin/env python3
"""Measures the live demo as a user meets it: the whole film in a window.

usage: scripts/live-frame-times.py [--size WxH] [--program PATH] [--shim PATH]

Starts a virtual display (Xvfb), runs the real program there with the swap
shim preloaded (liborvalune-swaptimes.so, built beside the programs: it
notes the time of the window's creation and of every buffer swap), answers
the Preferences dialog with xdotool as a user would (Return keeps the
preselected 1024x768; another size is chosen from the list), lets the film
play to its end and prints:

  load time    from the window's creation to the first film frame shown
               (the loading screen is shown once per loading stage, 14 times;
               every later swap is a frame of the film)
  frames       the film's frames shown, and their mean rate
  frame time   median, p90, p99 and worst time between two frames shown,
               and how many took longer than 50 and 100 ms

--size is one of the dialog's sizes: 640x480, 800x600, 1024x768 (default),
1280x960, 1600x1200 (the virtual screen is made large enough). --program
defaults to build/orvalune and --shim to build/liborvalune-swaptimes.so of
this checkout. The program runs as it is: it reads no option; the shim reads
SWAP_TIMES_FILE, the file it writes to. The film plays about four minutes.
Needs Xvfb and xdotool (scripts/deps.sh installs them). Exit code 0 when
the film played to its end, 1 otherwise.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

SIZES = ["640x480", "800x600", "1024x768", "1280x960", "1600x1200"]
PRESELECTED = SIZES.index("1024x768")
LOADING_SCREENS = 14  # one per loading stage


def fail(message):
    print("live-frame-times: " + message, file=sys.stderr)
    sys.exit(1)


def percentile(sorted_values, share):
    """Nearest rank: the smallest value that at least `share` of them do not exceed."""
    rank = max(1, min(len(sorted_values), math.ceil(share * len(sorted_values))))
    return sorted_values[rank - 1]


def dialog_keys(size):
    """The keys that choose `size` in the dialog and press OK."""
    steps = SIZES.index(size) - PRESELECTED
    if steps == 0:
        return ["Return"]
    move = "Down" if steps > 0 else "Up"
    # From OK back to the list, along it, then to OK again.
    return ["shift+Tab"] + [move] * abs(steps) + ["Tab", "Return"]


def start_display(width, height):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "%dx%dx24" % (width, height), "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as names:
        number = names.readline().strip()
    if not number:
        server.kill()
        fail("Xvfb did not start")
    return server, ":" + number


def xdotool(display, *arguments):
    result = subprocess.run(["xdotool"] + list(arguments), env=dict(os.environ, DISPLAY=display),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout.strip()


def wait_for_window(display, program, search, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and program.poll() is None:
        found = xdotool(display, "search", "--onlyvisible", *search)
        if found:
            return found.splitlines()[0]
        time.sleep(0.1)
    return ""


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    size, program_path = "1024x768", os.path.join(root, "build", "orvalune")
    shim = os.path.join(root, "build", "liborvalune-swaptimes.so")
    args = list(argv)
    while args:
        option = args.pop(0)
        if option in ("-h", "--help"):
            print(__doc__.strip())
            return 0
        if option not in ("--size", "--program", "--shim") or not args:
            fail("usage: scripts/live-frame-times.py [--size WxH] [--program PATH] [--shim PATH]")
        value = args.pop(0)
        if option == "--size":
            if value not in SIZES:
                fail("--size '%s' is not one of the dialog's sizes: %s" % (value, ", ".join(SIZES)))
            size = value
        elif option == "--program":
            program_path = value
        else:
            shim = value
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            fail("needs %s (scripts/deps.sh installs it)" % tool)
    for path in (program_path, shim):
        if not os.path.isfile(path):
            fail("no file '%s' (build first: make build)" % path)

    width, height = (int(v) for v in size.split("x"))
    server, display = start_display(max(width, 1024), max(height, 768))
    scratch = tempfile.mkdtemp(prefix="live-frame-times-")
    swaps_path = os.path.join(scratch, "swaps")
    log_path = os.path.join(scratch, "program.log")
    try:
        env = dict(os.environ, DISPLAY=display, LD_PRELOAD=os.path.abspath(shim), SWAP_TIMES_FILE=swaps_path)
        with open(log_path, "w") as log:
            program = subprocess.Popen([program_path], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            dialog = wait_for_window(display, program, ["--name", "^Preferences$"], 60)
            if not dialog:
                fail("no Preferences dialog appeared")
            xdotool(display, "windowfocus", "--sync", dialog, "key", "--delay", "50", *dialog_keys(size))
            window = wait_for_window(display, program, ["--classname", "orvalune"], 60)
            geometry = xdotool(display, "getwindowgeometry", window) if window else ""
            if "Geometry: " + size not in geometry:
                fail("the program's window is not %s: %s" % (size, geometry or "no window"))
            status = program.wait(timeout=900)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        if status != 0:
            fail("the program ended with code %d:\n%s" % (status, open(log_path).read()))

        window_ns, swaps = None, []
        with open(swaps_path) as lines:
            for line in lines:
                kind, ns = line.split()
                if kind == "window" and window_ns is None:
                    window_ns = int(ns)
                elif kind == "swap":
                    swaps.append(int(ns))
        film = swaps[LOADING_SCREENS:]
        if window_ns is None or len(film) < 2:
            fail("too few buffer swaps noted (%d)" % len(swaps))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)

    gaps = sorted((b - a) / 1e6 for a, b in zip(film, film[1:]))
    played = (film[-1] - film[0]) / 1e9
    print("live %s, %s" % (size, os.path.abspath(program_path)))
    print("load time     %8.2f s (window to first film frame)" % ((film[0] - window_ns) / 1e9))
    print("frames        %8d in %.1f s: mean %.1f fps (%.1f ms)" %
          (len(film), played, (len(film) - 1) / played, 1000 * played / (len(film) - 1)))
    print("frame time    median %.1f ms, p90 %.1f, p99 %.1f, worst %.1f; over 50 ms: %d, over 100 ms: %d" %
          (percentile(gaps, 0.5), percentile(gaps, 0.9), percentile(gaps, 0.99), gaps[-1],
           sum(1 for g in gaps if g > 50), sum(1 for g in gaps if g > 100)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
