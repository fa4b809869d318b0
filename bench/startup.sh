#!/usr/bin/env bash
# Start-up of Marlowen against two floors, run by run in turn under one private Xvfb: a window with one
# Chinese label (floor_window, the least a Qt program that shows Chinese does) and a bare Qt window.
# For each run map_watch takes process start -> window mapped, -> first frame shown (the damage that
# completes the first paint), -> exit after the close request, and the peak RSS.
# usage: bench/startup.sh <build folder> [runs of each] [marlowen program, default <build>/app/marlowen]
# With STARTUP_WM=openbox the openbox window manager manages the screen, as on a desktop.
set -euo pipefail
build="$1"
runs="${2:-30}"
marlowen="${3:-$build/app/marlowen}"
exec 3>&1
# -noreset: the server keeps its state when the last client goes, as a desktop's server does; otherwise
# every run would meet a freshly reset server.
coproc XVFB { exec Xvfb -displayfd 1 -noreset -screen 0 1280x800x24 -nolisten tcp 2>/dev/null; }
read -r display <&"${XVFB[0]}"
trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
if [ -n "${STARTUP_WM:-}" ]; then
  "$STARTUP_WM" --sm-disable >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm $XVFB_PID 2>/dev/null || true' EXIT
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.05; done
fi
watch() { "$build/bench/map_watch" "$@"; }
# One warm-up run each: the first start reads fonts and libraries from disk.
for program in "$marlowen" "$build/bench/floor_window" "$build/bench/bare_window"; do watch "$program" >/dev/null; done
# The order of the three turns round from run to run: a program started right after another meets the
# server and the machine in another state than one started first.
names=(marlowen floor bare)
programs=("$marlowen" "$build/bench/floor_window" "$build/bench/bare_window")
for i in $(seq "$runs"); do
  for j in 0 1 2; do
    k=$(((i + j) % 3))
    echo "${names[$k]} $(watch "${programs[$k]}")"
  done
done | python3 -c '
import sys, statistics, re
runs = {"marlowen": [], "floor": [], "bare": []}
late = 0
for line in sys.stdin:
    name, rest = line.split(" ", 1)
    run = {k: float(v) for k, v in re.findall(r"(\w+)=([-\d.]+)", rest)}
    if run.get("frame_ms", -1) < 0:
        print("no frame shown:", name, rest.strip())
    elif run["late"]:
        late += 1  # mapped before its damage object existed: a paint may have gone unseen
    else:
        runs[name].append(run)
def values(name, key):
    return sorted(r[key] for r in runs[name])
def med(name, key):
    return statistics.median(values(name, key))
def quartiles(name, key):
    q = statistics.quantiles(values(name, key), n=4)
    return f"[{q[0]:.1f}-{q[2]:.1f}]"
names = ("marlowen", "floor", "bare")
header = ("", "marlowen", "floor (label)", "bare window", "marlowen/floor", "marlowen/bare")
print("%-16s %24s %24s %24s %15s %14s" % header)
rows = (("frame_ms", "first frame", 1, "ms"), ("mapped_ms", "mapped", 1, "ms"),
        ("exit_ms", "exit after close", 1, "ms"), ("maxrss_kib", "peak RSS", 1024 / 1e6, "MB"))
for key, label, scale, unit in rows:
    cells = ["%7.1f %s %13s" % (med(n, key) * scale, unit, quartiles(n, key) if scale == 1 else "") for n in names]
    m, f, b = (med(n, key) for n in names)
    print("%-16s %24s %24s %24s %15.2f %14.2f" % (label, *cells, m / f, m / b))
all_runs = [r for n in runs for r in runs[n]]
print("medians of", *(len(runs[n]) for n in names), "runs, [quartiles]; exit codes",
      sorted({int(r["exit_code"]) for r in all_runs}), "; runs left out, damage object too late:", late,
      "; damage events up to the frame:", sorted({int(r["damage_events"]) for r in all_runs}))
'
