#!/usr/bin/env bash
# Exports a session whose kit plays one 6-second sample once through Debian's
# Ardour (headless: ardour7-lua builds the session, ardour7-export freewheels
# it), once per build (VST 2.4, VST3, LV2), renders the same note with
# vekhost, and compares: silent 10 ms windows inside the sample, and each
# export against the others and against vekhost. Not run by CI.
#
#   bash tools/ardour_export.sh [build-dir] [out-dir]
#
# With --closes N it instead runs the sequence create, export, close N times
# per build and N times with Ardour's own instrument (ACE Reasonable Synth)
# in the same session, and tallies how each run ended. A build made by
# tools/sanitize.sh asan (build-asan) is run with AddressSanitizer preloaded
# into Ardour (its allocator then watches Ardour's heap too); the instrument
# series then runs once under the sanitizer and once on glibc's allocator.
# Each failed run's report is kept, and its first frames say whose objects
# they are (ours: a frame in one of our binaries).
#   bash tools/ardour_export.sh --closes 20 build-asan
# With --backtraces N it builds each series' session once and exports it N
# times under gdb, with glibc's checking allocator (MALLOC_CHECK_=3): at an
# abort it prints the aborting thread's frames and whether any of them lies
# in our plug-in, which says whose object was freed (the sanitizer cannot
# be used there: preloaded, it makes Ardour hang in its start-up).
#   bash tools/ardour_export.sh --backtraces 10
# What it showed on Debian 12 with Ardour 7.3 (36 exports): every abort
# lies in Ardour's own export and automation objects, and one came with
# Ardour's own instrument alone in the session (no plug-in of ours loaded):
#   ardour: free(): invalid pointer in ARDOUR::PortExportChannel::~PortExportChannel
#   vst3:   free(): invalid pointer in ARDOUR::ExportGraphBuilder::reset (process thread)
#   vst3:   free(): invalid pointer in XMLNode::~XMLNode from
#           ARDOUR::AutomationList::clear_history (butler thread)
# The other ends were clean, or hung before the first block (the main thread
# waits on the butler in ARDOUR::Session::start_audio_export).
# VEK_ARDOUR_SERIES picks series (vst vst3 lv2 ardour ardour-plain);
# VEK_ARDOUR_ASAN=1 preloads the sanitizer whatever the build.
#
# Needs: apt-get install --no-install-recommends ardour, and a build of
# vekhost, vek_plugin_VST, vek_plugin_VST3, vek_plugin_LV2 and the factory
# library. Everything it writes (settings, library copy, Ardour's caches and
# sessions) stays under out-dir.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
closes=0
backtraces=0
if [ "${1:-}" = --closes ]; then closes="$2"; shift 2; fi
if [ "${1:-}" = --backtraces ]; then backtraces="$2"; closes="$2"; shift 2; fi
build="$(cd "${1:-$here/build}" && pwd)"
out="${2:-$build/ardour-export}"
plugins="$build/plugin/vek_plugin_artefacts/Release"
[ -d "$plugins" ] || plugins="$build/plugin/vek_plugin_artefacts/RelWithDebInfo"
# The library is data: a sanitizer build may use the plain build's.
lib_src="$build/factory-library"
[ -d "$lib_src" ] || [ "$closes" = 0 ] || lib_src="$here/build/factory-library"
for tool in ardour7-lua ardour7-export python3; do
  command -v "$tool" >/dev/null || { echo "ardour_export: $tool is missing (apt-get install --no-install-recommends ardour)" >&2; exit 1; }
done
[ -d "$lib_src" ] || { echo "ardour_export: build the factory library first" >&2; exit 1; }
[ "$closes" != 0 ] || [ -x "$build/tools/vekhost/vekhost" ] || { echo "ardour_export: build vekhost first" >&2; exit 1; }
asan=""
if [ -n "${VEK_ARDOUR_ASAN:-}" ] || { grep -q '^VEK_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && grep -q 'fsanitize=address' "$build/CMakeCache.txt"; }; then
  asan="$(gcc -print-file-name=libasan.so)"
fi

rm -rf "$out"
mkdir -p "$out/home/.config/ardour7/scripts" "$out/tmp"
export HOME="$out/home"
export VEK_SETTINGS_DIR="$out/settings" VEK_LIBRARY_DIR="$out/library" VEK_CACHE_DIR="$out/cache" VEK_TEMP_DIR="$out/tmp"
export LXVST_PATH="$plugins/VST" VST3_PATH="$plugins/VST3" LV2_PATH="$plugins/LV2"
rate=48000
note=67          # pad 8, which the factory project's pattern does not play
on=24000         # frame of the note-on (beat 2 at 120 BPM); off 6.6 s later
off=342000

# The factory library with pad 8's sample replaced by a 6-second pad and every
# other sample silenced (the project's pattern still plays, silently).
cp -r "$lib_src" "$VEK_LIBRARY_DIR"
python3 - "$VEK_LIBRARY_DIR/Factory/Init Kit/Audio" "$rate" "$out/note.mid" <<'PY'
import math, os, random, struct, sys
base, rate, midi = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def wav(path, frames):
    data = b''.join(struct.pack('<f', x) for x in frames)
    fmt = struct.pack('<IHHIIHH', 16, 3, 1, rate, rate * 4, 4, 32)
    open(path, 'wb').write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVE' + b'fmt ' + fmt + b'data' + struct.pack('<I', len(data)) + data)
r = random.Random(7)
def pad(i):
    t = i / rate
    v = sum(math.sin(2 * math.pi * f * t) for f in (220.0, 277.18, 329.63, 440.0)) * 0.12 + (r.random() - 0.5) * 0.02
    return min(1.0, t / 0.3) * math.exp(-0.35 * t) * v
for drum in os.listdir(base):
    layer = os.path.join(base, drum, 'Layer0')
    for name in os.listdir(layer):
        wav(os.path.join(layer, name), [pad(i) for i in range(6 * rate)] if drum == 'Drum8' else [0.0] * 4800)
# The same note for vekhost: 480 ticks a quarter at 120 BPM.
def vlq(n):
    b = [n & 0x7f]; n >>= 7
    while n: b.insert(0, (n & 0x7f) | 0x80); n >>= 7
    return bytes(b)
ev = vlq(480) + bytes([0x90, 67, 110]) + vlq(480 * 13) + bytes([0x80, 67, 0]) + vlq(0) + bytes([0xff, 0x2f, 0])
open(midi, 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk' + struct.pack('>I', len(ev)) + ev)
PY

# Ardour plays the note from a Lua processor ahead of the instrument, so the
# session needs no MIDI region.
cat > "$HOME/.config/ardour7/scripts/zelko_test_note.lua" <<LUA
ardour { ["type"] = "dsp", name = "Zelko Test Note", category = "Utility", license = "MIT", author = "Zelko Nuvo tools",
         description = [[One note: on at transport frame $on, off at $off.]] }
function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end
function dsp_run (_, _, n_samples)
  if not Session:transport_rolling () then return end
  local pos = Session:transport_sample ()
  local cnt = 1
  for _, ev in ipairs ({ { $on, { 0x90, $note, 110 } }, { $off, { 0x80, $note, 0 } } }) do
    if ev[1] >= pos and ev[1] < pos + n_samples then
      midiout[cnt] = { time = ev[1] - pos + 1, data = ev[2] }
      cnt = cnt + 1
    end
  end
end
LUA

seconds=8
superclock_end=$((seconds * 282240000))   # Ardour 7 positions in superclock ticks
export LV2_PATH="$LV2_PATH:/usr/lib/lv2"   # Ardour's own instrument

# make_session format session: ardour7-lua creates the session with the
# instrument and the note, saves and closes it (its log beside the session).
make_session() {
  local format="$1" session="$2" kind id
  case $format in
    vst) kind=LXVST; id="Zelko Nuvo" ;;
    vst3) kind=VST3; id="Zelko Nuvo" ;;
    lv2) kind=LV2; id="http://corvane.invalid/plugins/zelko-nuvo" ;;
    ardour*) kind=LV2; id="https://community.ardour.org/node/7596" ;;
  esac
  cat > "$session.lua" <<LUA
AudioEngine:set_backend ("None (Dummy)", "", "")
create_session ("$session", "pad", $rate)
local info = ARDOUR.LuaAPI.new_plugin_info ("$id", ARDOUR.PluginType.$kind)
assert (not info:isnil (), "no $format plug-in found")
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
  false, info, nil, nil, 1, "Pad", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local note = ARDOUR.LuaAPI.new_luaproc (Session, "Zelko Test Note")
assert (not note:isnil (), "no note processor")
assert (tracks:front ():add_processor_by_index (note, 0, nil, true) == 0)
Session:save_state ("", false, false, false, false, false)
close_session ()
LUA
  # Under the sanitizer Ardour now and then never gets past its start (its
  # first thread waits on glibc's locale lock in ARDOUR::init): ended, and
  # counted as a hang.
  timeout 240 ardour7-lua "$session.lua" > "$session-make.log" 2>&1 || return $?
  # The Lua API sets no session range; the export covers the session range.
  sed -i "s|<Locations/>|<Locations><Location id=\"999999\" name=\"session\" start=\"a0\" end=\"a$superclock_end\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" cue=\"0\"/></Locations>|" "$session/pad.ardour"
}

if [ "$backtraces" != 0 ]; then
  command -v gdb >/dev/null || { echo "ardour_export: --backtraces needs gdb" >&2; exit 1; }
  debug_malloc="$(ldconfig -p | awk '$1 == "libc_malloc_debug.so.0" && ! found { print $NF; found = 1 }')"
  [ -n "$debug_malloc" ] || { echo "ardour_export: glibc's libc_malloc_debug.so.0 is missing" >&2; exit 1; }
  # The frames that name our binaries or our namespace.
  ours='VekVst|Zelko Nuvo|zelko|CORVANE_ZELKO_NUVO|vek_plugin'
  traced() { # name
    local name="$1" format="${1%%-*}" n clean=0 mine=0 theirs=0 hung=0 other=0 run log frames
    mkdir -p "$out/$name"
    cp -r "$HOME" "$out/$name/home"
    local HOME="$out/$name/home" VEK_SETTINGS_DIR="$out/$name/settings" VEK_CACHE_DIR="$out/$name/cache" VEK_TEMP_DIR="$out/$name/tmp"
    export HOME VEK_SETTINGS_DIR VEK_CACHE_DIR VEK_TEMP_DIR
    mkdir -p "$VEK_TEMP_DIR"
    local attempt
    for attempt in 1 2 3; do
      make_session "$format" "$out/$name/session" && break
      rm -rf "$out/$name/session"
      [ "$attempt" -lt 3 ] || { echo "$name: the session could not be made (see $out/$name/session-make.log)"; return; }
    done
    for n in $(seq 1 "$backtraces"); do
      run="$out/$name/run-$n"
      log="$run.gdb"
      rm -rf "$run"
      cp -r "$out/$name/session" "$run"
      # The wrapper's environment, then the export itself under gdb; only the
      # exported program gets the checking allocator. gdb follows timeout's
      # child, so a hung export is ended (SIGTERM) and gdb with it.
      ( export LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 \
          ARDOUR_DLL_PATH=/usr/lib/ardour7 VAMP_PATH=/usr/lib/ardour7/vamp GTK_PATH=/etc/ardour7:/usr/lib/ardour7
        timeout 400 gdb -q -batch -nx -ex "set pagination off" -ex "set confirm off" -ex "set follow-fork-mode child" -ex "set debug-file-directory /nonexistent" \
          -ex "set environment LD_PRELOAD $debug_malloc" -ex "set environment MALLOC_CHECK_ 3" \
          -ex run -ex "echo ---abort-thread---\n" -ex "bt 40" -ex "echo ---end---\n" -ex kill \
          --args timeout 180 /usr/lib/ardour7/utils/ardour7-export -b float -s $rate -o "$run.wav" "$run" pad ) > "$log" 2>&1 || true
      if grep -q -- '---abort-thread---' "$log" && grep -qE 'received signal SIG(ABRT|SEGV)' "$log"; then
        frames="$(sed -n '/---abort-thread---/,/---end---/p' "$log" | grep '^#' | sed -E 's/ \(.*\) (at|from) / from /; s/0x[0-9a-f]+ in //' | head -24)"
        local what
        what="$(grep -m1 -oE '(double free|free\(\)|munmap_chunk\(\)|malloc\(\)|corrupted|realloc\(\))[^[:cntrl:]]*' "$log" || grep -m1 -oE 'received signal SIG[A-Z]+' "$log")"
        if grep -qE "$ours" <<<"$frames"; then mine=$((mine + 1)); verdict="a frame is ours"; else theirs=$((theirs + 1)); verdict="no frame is ours"; fi
        echo "$name run $n: $what ($verdict)"
        sed 's/^/    /' <<<"$frames" | cut -c1-200
      elif grep -q 'exited normally\|exited with code 00' "$log"; then clean=$((clean + 1)); echo "$name run $n: clean"
      elif grep -q 'received signal SIGTERM' "$log" || ! grep -qE 'exited (normally|with code)' "$log"; then hung=$((hung + 1)); echo "$name run $n: hung (ended after 180 s)"
      else other=$((other + 1)); echo "$name run $n: $(grep -m1 -E 'exited with code' "$log")"
      fi
      rm -rf "$run" "$run.wav"
    done
    echo "$name: $clean of $backtraces clean; aborts with a frame of ours $mine, with Ardour's frames only $theirs; other failed ends $other; hung $hung"
  }
  LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst-scanner -f -q "$plugins/VST/VekVst.so" || echo "ardour backtraces: the VST 2.4 scan ended with $?"
  LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$plugins/VST3/Zelko Nuvo.vst3" || echo "ardour backtraces: the VST3 scan ended with $?"
  echo "ardour backtraces: $backtraces exports each under gdb, glibc's checking allocator ($debug_malloc, MALLOC_CHECK_=3)"
  for name in ${VEK_ARDOUR_SERIES:-vst vst3 lv2 ardour}; do
    traced "$name" > "$out/$name.tally" 2>&1 &
  done
  wait
  for name in ${VEK_ARDOUR_SERIES:-vst vst3 lv2 ardour}; do cat "$out/$name.tally"; done
  exit 0
fi

if [ "$closes" != 0 ]; then
  # One run: create (and close), export (and close). Its end: clean, an
  # abort or a sanitizer report (with whose frames), or a hang.
  # Each series in a home of its own (Ardour's settings and caches), all at
  # once: a run mostly waits.
  series() { # name preload
    local name="$1" preload="$2" format="${1%%-*}" n clean=0 ours=0 theirs=0 hung=0 other=0 session log status
    mkdir -p "$out/$name"
    cp -r "$HOME" "$out/$name/home"
    local HOME="$out/$name/home" VEK_SETTINGS_DIR="$out/$name/settings" VEK_CACHE_DIR="$out/$name/cache" VEK_TEMP_DIR="$out/$name/tmp"
    export HOME VEK_SETTINGS_DIR VEK_CACHE_DIR VEK_TEMP_DIR
    mkdir -p "$VEK_TEMP_DIR"
    for n in $(seq 1 "$closes"); do
      session="$out/$name/run-$n"
      log="$out/$name/run-$n.log"
      status=0
      {
        LD_PRELOAD="$preload" ASAN_OPTIONS="detect_leaks=0:log_path=$session.asan:symbolize=1" make_session "$format" "$session" \
          || { echo "create: exit $?"; status=1; }
        if [ "$status" = 0 ]; then
          LD_PRELOAD="$preload" ASAN_OPTIONS="detect_leaks=0:log_path=$session.asan:symbolize=1" \
            timeout 180 ardour7-export -b float -s $rate -o "$session.wav" "$session" pad > "$session-export.log" 2>&1 \
            || { echo "export: exit $?"; status=1; }
        fi
      } > "$log" 2>&1
      cat "$session-make.log" "$session-export.log" 2>/dev/null | grep -E "double free|free\(\)|corrupt|Aborted|Segmentation" >> "$log" || true
      reports="$(ls "$session".asan.* 2>/dev/null || true)"
      if [ -n "$reports" ]; then
        # The first frames of the first report: ours when one is in our binaries.
        frames="$(cat $reports | grep -m1 -A14 'ERROR: AddressSanitizer')"
        echo "$frames" >> "$log"
        if grep -qE 'VekVst|Zelko Nuvo|zelko|plugin/|kernel/|store/|engine/' <<<"$frames"; then ours=$((ours + 1)); else theirs=$((theirs + 1)); fi
        echo "$name run $n: sanitizer report"; sed 's/^/    /' <<<"$frames" | head -16
      elif grep -q 'exit 124' "$log"; then hung=$((hung + 1)); echo "$name run $n: hung"
      elif [ "$status" = 0 ]; then clean=$((clean + 1)); echo "$name run $n: clean"
      else other=$((other + 1)); echo "$name run $n: $(tr '\n' ' ' < "$log" | cut -c1-300)"
      fi
      rm -rf "$session" "$session.wav"
    done
    echo "$name: $clean of $closes clean; sanitizer reports: $ours in our code, $theirs in Ardour's only; other failed ends $other; hung $hung"
  }
  # Ardour finds VST 2.4 and VST3 plug-ins only through its scanners' caches.
  # Under the sanitizer a scanner may hang at its exit, in libp11-kit's
  # destructor (freelocale waits on glibc's locale lock), after it saved its
  # cache: it is ended after two minutes.
  if [[ " ${VEK_ARDOUR_SERIES:-vst} " == *" vst"* ]]; then
    LD_PRELOAD="$asan" ASAN_OPTIONS=detect_leaks=0 LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst-scanner -f -q "$plugins/VST/VekVst.so" || echo "ardour closes: the VST 2.4 scan ended with $?"
    LD_PRELOAD="$asan" ASAN_OPTIONS=detect_leaks=0 LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$plugins/VST3/Zelko Nuvo.vst3" || echo "ardour closes: the VST3 scan ended with $?"
  fi
  echo "ardour closes: $closes runs each, $([ -n "$asan" ] && echo "AddressSanitizer preloaded ($asan)" || echo "no sanitizer")"
  # "-plain" series run on glibc's allocator whatever the build.
  all="vst vst3 lv2 ardour"
  [ -z "$asan" ] || all="$all ardour-plain"
  for name in ${VEK_ARDOUR_SERIES:-$all}; do
    case $name in *-plain) preload="" ;; *) preload="$asan" ;; esac
    series "$name" "$preload" > "$out/$name.tally" 2>&1 &
  done
  wait
  for name in ${VEK_ARDOUR_SERIES:-$all}; do cat "$out/$name.tally"; done
  exit 0
fi

# Ardour finds VST 2.4 and VST3 plug-ins only through its scanners' caches.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f -q "$plugins/VST/VekVst.so"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$plugins/VST3/Zelko Nuvo.vst3"

for format in vst vst3 lv2; do
  session="$out/session-$format"
  make_session "$format" "$session" || true
  grep -q 'Zelko Nuvo' "$session/pad.ardour" || { echo "ardour_export: the $format session has no instrument (see $session-make.log)" >&2; exit 1; }
  start=$(date +%s.%N)
  # ardour7-export now and then never starts (its main thread waits on the
  # butler before the first block): such a run is ended and tried again.
  for attempt in 1 2 3; do
    timeout 180 ardour7-export -b float -s $rate -o "$out/ardour-$format.wav" "$session" pad > "$out/export-$format.log" 2>&1 && break
    echo "ardour $format: export attempt $attempt failed (see $out/export-$format.log)" >&2
    [ "$attempt" -lt 3 ] || exit 1
  done
  echo "ardour $format: exported in $(python3 -c "print('%.1f' % ($(date +%s.%N) - $start))") s"
done

# vekhost: 1024-frame calls, as fast as the machine goes, without saying it renders offline.
"$build/tools/vekhost/vekhost" --plugin "$plugins/VST/VekVst.so" --midi "$out/note.mid" --rate $rate --seconds $seconds \
  --channels main --block 1024 --process-level unknown --out "$out/vekhost.wav" | grep -E "render speed"

python3 - "$rate" "$out/vekhost.wav" "$out"/ardour-vst.wav "$out"/ardour-vst3.wav "$out"/ardour-lv2.wav <<'PY'
import struct, sys
rate = int(sys.argv[1])
def read(path):
    b = open(path, 'rb').read(); pos = 12; fmt = data = None
    while pos + 8 <= len(b):
        cid, size = b[pos:pos + 4], struct.unpack('<I', b[pos + 4:pos + 8])[0]
        if cid == b'fmt ': fmt = struct.unpack('<HHIIHH', b[pos + 8:pos + 24])
        if cid == b'data': data = b[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    ch = fmt[1]; n = len(data) // (4 * ch)
    v = struct.unpack('<%df' % (n * ch), data[:4 * n * ch])
    return [v[c::ch] for c in range(min(ch, 2))]
def onset(x):
    return next((i for i, v in enumerate(x[0]) if v != 0.0), -1)
files = [(p, read(p)) for p in sys.argv[2:]]
ref_path, ref = files[0]
failed = False
for path, x in files:
    start = onset(x)
    if start < 0:
        print('%s: silent' % path); failed = True; continue
    w = rate // 100
    silent = sum(1 for s in range(start, start + 6 * rate - w, w) if max(abs(v) for v in x[0][s:s + w]) == 0.0)
    lag = start - onset(ref)
    diff = max(abs(x[c][i + lag] - ref[c][i]) for c in range(2) for i in range(onset(ref), len(ref[0])) if 0 <= i + lag < len(x[c]))
    peak = max(abs(v) for v in ref[0])
    # Ardour's track panner scales each channel by a constant of its own:
    # what is left once that gain is taken out is the plug-in's difference.
    gains = []
    for c in range(2):
        pairs = [(x[c][i + lag], ref[c][i]) for i in range(onset(ref), len(ref[0]), 97) if 0 <= i + lag < len(x[c]) and abs(ref[c][i]) > 1e-3]
        gains.append(sum(a * b for a, b in pairs) / max(sum(b * b for _, b in pairs), 1e-30))
    rest = max(abs(x[c][i + lag] - gains[c] * ref[c][i]) for c in range(2) for i in range(onset(ref), len(ref[0])) if 0 <= i + lag < len(x[c]))
    print('%s: sound from frame %d, %d of %d 10 ms windows of the sample silent; against vekhost: offset %d frames, largest difference %.3g (peak %.3g), channel gains %.5f %.5f, largest difference after them %.3g'
          % (path, start, silent, (6 * rate - w) // w + 1, lag, diff, peak, gains[0], gains[1], rest))
    failed = failed or silent > 0
for i in range(1, len(files)):
    for j in range(i + 1, len(files)):
        same = files[i][1] == files[j][1]
        print('%s and %s: %s' % (files[i][0].rsplit('/', 1)[1], files[j][0].rsplit('/', 1)[1], 'bit-identical' if same else 'differ'))
sys.exit(1 if failed else 0)
PY
