#!/usr/bin/env bash
# Memory through a user's steps with a real clipboard: window_bench's BM_MemoryWithARealClipboard under a
# private Xvfb, where xclip reads the clipboard as another program's paste does.
# usage: bench/clipboard_steps.sh <build folder> [the program's window_bench, default <build>/bench/window_bench]
set -euo pipefail
build="$1"
bench="${2:-$build/bench/window_bench}"
coproc XVFB { exec Xvfb -displayfd 1 -noreset -screen 0 1280x800x24 -nolisten tcp 2>/dev/null; }
read -r display <&"${XVFB[0]}"
trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
"$bench" --benchmark_filter='BM_MemoryWithARealClipboard'
