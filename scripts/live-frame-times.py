#!/usr/bin/env python3
"""Measures the live demo as a user meets it: the whole film in a window.

usage: scripts/live-frame-times.py [--size WxH] [--program PATH] [--shim PATH]
                                   [--load-only] [--runs N]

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

--load-only ends the program with Escape as soon as the first film frame
has been shown (as a user would, a few seconds into the film) and prints
the load time and where it went: window to first loading screen (window,
context, fonts, the first stage), each later stage with its loading screen,
and the last stage to the first film frame shown (the first running frame,
drawn but not shown, and the second). --runs N runs the program N times,
each on the same virtual display, and prints each run and the median load
time (with --load-only; the whole film otherwise takes N times four
minutes). Exit code 0 when every run showed its first film frame.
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
    load_only, runs = False, 1
    args = list(argv)
    while args:
        option = args.pop(0)
        if option in ("-h", "--help"):
            print(__doc__.strip())
            return 0
        if option == "--load-only":
            load_only = True
            continue
        if option not in ("--size", "--program", "--shim", "--runs") or not args:
            fail("usage: scripts/live-frame-times.py [--size WxH] [--program PATH] [--shim PATH] "
                 "[--load-only] [--runs N]")
        value = args.pop(0)
        if option == "--runs":
            if not value.isdigit() or int(value) < 1:
                fail("--runs '%s' is not a count of runs" % value)
            runs = int(value)
        elif option == "--size":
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
    results = []
    try:
        for _ in range(runs):
            results.append(run_once(display, program_path, shim, size, load_only))
    finally:
        server.terminate()
        server.wait()

    print("live %s, %s" % (size, os.path.abspath(program_path)))
    loads = []
    for window_ns, swaps in results:
        film = swaps[LOADING_SCREENS:]
        loads.append((film[0] - window_ns) / 1e9)
        print("load time     %8.2f s (window to first film frame)" % loads[-1])
        if load_only:
            # Window to the first loading screen, then each stage with its
            # screen, then the last stage's screen to the first film frame.
            marks = [window_ns] + swaps[:LOADING_SCREENS + 1]
            steps = ["%.0f" % ((b - a) / 1e6) for a, b in zip(marks, marks[1:])]
            print("  ms by stage  %s | first frames %s" % (" ".join(steps[:-1]), steps[-1]))
            continue
        gaps = sorted((b - a) / 1e6 for a, b in zip(film, film[1:]))
        played = (film[-1] - film[0]) / 1e9
        print("frames        %8d in %.1f s: mean %.1f fps (%.1f ms)" %
              (len(film), played, (len(film) - 1) / played, 1000 * played / (len(film) - 1)))
        print("frame time    median %.1f ms, p90 %.1f, p99 %.1f, worst %.1f; over 50 ms: %d, over 100 ms: %d" %
              (percentile(gaps, 0.5), percentile(gaps, 0.9), percentile(gaps, 0.99), gaps[-1],
               sum(1 for g in gaps if g > 50), sum(1 for g in gaps if g > 100)))
    if runs > 1:
        print("load time     median %.2f s of %d runs" % (sorted(loads)[(runs - 1) // 2] if runs % 2 else
                                                         sum(sorted(loads)[runs // 2 - 1:runs // 2 + 1]) / 2, runs))
    return 0


def read_swaps(path):
    """The window's creation and every buffer swap noted so far, in ns."""
    window_ns, swaps = None, []
    if os.path.exists(path):
        with open(path) as lines:
            for line in lines:
                parts = line.split()
                if len(parts) != 2:
                    continue  # a line being written
                kind, ns = parts
                if kind == "window" and window_ns is None:
                    window_ns = int(ns)
                elif kind == "swap":
                    swaps.append(int(ns))
    return window_ns, swaps


def run_once(display, program_path, shim, size, load_only):
    """Runs the program once on `display`: the window's time and the swaps' times."""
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
            if load_only:
                # The first film frame shown, then Escape, as a user would press it.
                deadline = time.monotonic() + 120
                while program.poll() is None and time.monotonic() < deadline:
                    if len(read_swaps(swaps_path)[1]) > LOADING_SCREENS:
                        xdotool(display, "windowfocus", "--sync", window, "key", "Escape")
                        break
                    time.sleep(0.02)
            status = program.wait(timeout=900)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        if status != 0:
            fail("the program ended with code %d:\n%s" % (status, open(log_path).read()))
        window_ns, swaps = read_swaps(swaps_path)
        if window_ns is None or len(swaps) < LOADING_SCREENS + (1 if load_only else 2):
            fail("too few buffer swaps noted (%d)" % len(swaps))
        return window_ns, swaps
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
