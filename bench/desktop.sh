#!/usr/bin/env bash
# Start-up and the opening of the two dialogs on a desktop: one private Xvfb with the openbox window manager
# for the whole run. For each run map_watch (MAP_WATCH_DIALOGS) takes process start -> main window mapped and
# -> its first frame, then types a field name, adds the field and clicks "生成SQL" (the table-name dialog)
# and "复制" (the confirmation), each timed from the click to the dialog mapped and to its first frame.
# With a second program (the program before a change, say) both run in turn, run by run, and the last column
# is this build's median over the other's.
# usage: bench/desktop.sh <build folder> [runs] [other marlowen program]
set -euo pipefail
build="$1"
runs="${2:-30}"
other="${3:-}"
marlowen="$build/app/marlowen"
coproc XVFB { exec Xvfb -displayfd 1 -noreset -screen 0 1280x800x24 -nolisten tcp 2>/dev/null; }
read -r display <&"${XVFB[0]}"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
openbox --sm-disable >/dev/null 2>&1 &
openbox=$!
trap 'kill $openbox $XVFB_PID 2>/dev/null || true' EXIT
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done
programs=("$marlowen")
[ -n "$other" ] && programs+=("$other")
watch() { MAP_WATCH_DIALOGS=1 "$build/bench/map_watch" "$@"; }
# One warm-up run each: the first start reads fonts and libraries from disk.
for program in "${programs[@]}"; do watch "$program" >/dev/null; done
for i in $(seq "$runs"); do
  echo "this $(watch "$marlowen")"
  [ -n "$other" ] && echo "other $(watch "$other")"
done | python3 -c '
import sys, statistics, re
runs = {"this": [], "other": []}
for line in sys.stdin:
    name, rest = line.split(" ", 1)
    runs[name].append({k: float(v) for k, v in re.findall(r"(\w+)=([-\d.]+)", rest)})
names = [n for n in runs if runs[n]]
rows = (("start -> mapped", "mapped_ms", "late"), ("start -> first frame", "frame_ms", "late"),
        ("table name: click -> mapped", "input_mapped_ms", "input_late"),
        ("table name: click -> first frame", "input_frame_ms", "input_late"),
        ("copied: click -> mapped", "box_mapped_ms", "box_late"),
        ("copied: click -> first frame", "box_frame_ms", "box_late"))
left_out = {}
def values(name, key, late):
    kept = [r[key] for r in runs[name] if r[key] >= 0 and not r[late]]
    left_out[(name, key)] = len(runs[name]) - len(kept)
    return sorted(kept)
def cell(vs):
    q = statistics.quantiles(vs, n=4)
    return "%6.2f ms [%.1f-%.1f]" % (statistics.median(vs), q[0], q[2])
print("%-34s %26s %26s %8s" % ("", "this build", "other" if len(names) > 1 else "", "this/other" if len(names) > 1 else ""))
for label, key, late in rows:
    vs = {n: values(n, key, late) for n in names}
    line = "%-34s %26s" % (label, cell(vs["this"]))
    if len(names) > 1:
        line += " %26s %8.2f" % (cell(vs["other"]), statistics.median(vs["this"]) / statistics.median(vs["other"]))
    print(line)
print("medians of", *(len(runs[n]) for n in names), "runs, [quartiles]; exit codes",
      sorted({int(r["exit_code"]) for n in names for r in runs[n]}), "; runs left out (no time, or a window mapped before its damage object existed):",
      {k[1]: v for k, v in left_out.items() if v})
'
