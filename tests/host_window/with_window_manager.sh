#!/bin/sh
# Runs a test on the display xvfb-run made, with openbox managing its windows.
# The test waits until the window manager has announced itself.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$status"
