#!/bin/sh
# Kills a process hundreds of times (SIGKILL at random moments) while it saves a 2,000-record
# workspace (also on a nearly full disk), renames a batch of 2,000 originals (once, or a second
# time with other names before the undo, over new names that are other originals' names) or
# imports a folder, and prints after each case how many workspaces were lost, how many originals
# the undo could not put back, how many ended under another original's name and, on the nearly
# full disk, how many hidden files the kills left and how many later saves they blocked (all but
# the hidden files must be 0). Usage: bench/run_crash_bench.sh [KILLS PER CASE, default 200] [BUILD FOLDER]
set -e
kills=${1:-200}
build=${2:-build/release}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
cmake --build "$build" --target tst_crashsafety tav_crashchild >/dev/null
TAV_CRASH_KILLS=$kills QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    "$build/tests/workspace/tst_crashsafety" 2>/dev/null | grep -E "QINFO|FAIL|Totals" | sed 's/^QINFO  : tst_CrashSafety::[a-zA-Z]*() //'
