#!/usr/bin/env bash
# The Win32 window under wine on an X server of its own (Xvfb), driven as a
# person would, with real key presses and clicks (xdotool): its form against
# the design, Output to .wav through the file dialogs (the same bytes as
# kelvox-cli.exe), a Japanese file name, the message for characters without
# a code, Play, About, File > Options (kept in kelvox.conf; a refused value),
# Exit.
#
# Usage: window-test.sh KELVOX.EXE KELVOX-CLI.EXE KELVOX-INSPECT.EXE WINEPREFIX [SCREENSHOT.png]
# With SCREENSHOT it only pictures the window as wine draws it.
# KELVOX_TEST_DISPLAY names the display (default :72); one already running
# there is used, otherwise Xvfb is started and stopped again.
set -euo pipefail

exe=$(realpath "$1")
cli=$(realpath "$2")
inspector=$(realpath "$3")
export WINEPREFIX=$4
screenshot=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
display=${KELVOX_TEST_DISPLAY:-:72}

export DISPLAY=$display
# File names are UTF-8 to wine and to xdotool, whatever locale the caller
# had (CI has none).
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvox-window.XXXXXX")
xvfb=
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${KELVOX_WINDOW_KEEP:-}" ]; then
    xwd -root -silent >"$KELVOX_WINDOW_KEEP.xwd" 2>/dev/null && python3 "$here/xwdtopng.py" "$KELVOX_WINDOW_KEEP.xwd" "$KELVOX_WINDOW_KEEP"
  fi
  exit 1
}
step() { echo "--- $*"; }

# Polls `condition` (a command) every 0.2 s for up to `seconds`.
waitfor() {
  local seconds=$1
  shift
  local tries=$((seconds * 5))
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.2
  done
}

# The X server: ours, or the one already on the display.
if ! xwininfo -root >/dev/null 2>&1; then
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  waitfor 30 xwininfo -root >/dev/null 2>&1 || fail "Xvfb did not start on $display"
fi

# The display's density, in dots per inch, that wine gives its programs.
setdpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wineserver -w
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "making the wine prefix $WINEPREFIX (once)"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  # With no window manager on the display, wine draws the windows' frames
  # itself, so that the X window is the whole outer window. The window's
  # Japanese gothic is not installed here: Debian's IPA P Gothic stands in.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v $'\xef\xbc\xad\xef\xbc\xb3 \xef\xbc\xb0\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf' \
    /d IPAPGothic /f >/dev/null 2>&1
  wineserver -w
fi

# The window's settings file, where the window looks for it.
appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
config=$(winepath -u "$appdata" 2>/dev/null | tr -d '\r')/kelvox/kelvox.conf
rm -f "$config"
setdpi 96  # whatever a run that failed half-way left

winpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# The X window with exactly this title, visible; none: empty.
xwindow() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
shown() { [ -n "$(xwindow "$1")" ]; }
gone() { [ -z "$(xwindow "$1")" ]; }
waitshown() { waitfor "${2:-60}" shown "$1" || fail "no window '$1' appeared"; }
waitgone() { waitfor "${2:-60}" gone "$1" || fail "the window '$1' stayed"; }

# What the window with this title (and window class) holds, as it has it
# (kelvox-inspect.exe). The main window's class tells it from a message box
# that has the same title.
inspect() { wine "$inspector" "$@" 2>/dev/null | tr -d '\r'; }
main() { inspect kelvox kelvoxForm1; }
messagebox() { inspect "$1" '#32770' >/dev/null; }
# What a message box with this title says: its one static text that has any.
# (A control's line is nine words, then its text as it is.)
saidin() { inspect "$1" '#32770' | grep '^control [^ ]* Static ' | sed -E 's/^([^ ]* ){9}//' | grep -v '^$'; }
# The text of control NAME in the window with this title.
controltext() { inspect "$1" | grep "^control $2 " | head -n 1 | sed -E 's/^([^ ]* ){9}//'; }

# Keys to the window with this title, given the focus first.
keys() {
  local title=$1
  shift
  local id
  id=$(xwindow "$title")
  [ -n "$id" ] || fail "no window '$title' for the keys $*"
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  xdotool key --clearmodifiers --delay 60 "$@"
}
typetext() {
  local id
  id=$(xwindow "$1")
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  xdotool type --clearmodifiers --delay 30 "$2"
}

# A click in the middle of a control of the main window, until the window
# `title` opens: a click that only brought the window to the front is made
# again (the dialogs are modal, so a click while one is up goes nowhere).
clickfor() {
  local place tries=3
  place=$(main | awk -v name="$1" '
    $1 == "client" { x = $2; y = $3 }
    $1 == "control" && $2 == name { print x + $4 + int($6 / 2), y + $5 + int($7 / 2) }')
  [ -n "$place" ] || fail "no control $1 to click"
  while [ "$tries" -gt 0 ]; do
    # shellcheck disable=SC2086
    xdotool mousemove --sync $place click 1
    waitfor 10 shown "$2" && return 0
    tries=$((tries - 1))
  done
  fail "clicking $1 opened no window '$2'"
}

# The file name box of the open or save dialog `title` (the common dialogs'
# control 1148) holds `text`.
namebox() { [ "$(controltext "$1" '#1148')" = "$2" ]; }

# Chooses `path` in the open or save dialog now showing as `title`: typed
# into its file name box, and typed again should the dialog have taken keys
# before its box had the focus.
choose() {
  local name tries=3
  name=$(winpath "$2")
  waitshown "$1"
  while :; do
    keys "$1" ctrl+a
    typetext "$1" "$name"
    waitfor 5 namebox "$1" "$name" && break
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "the dialog '$1' holds '$(controltext "$1" '#1148')', not '$name'"
  done
  keys "$1" Return
  waitgone "$1"
}

# Return to the message box or dialog `title` until it closes: a key sent
# while wine is still drawing it can be lost.
dismiss() {
  local tries=3
  while [ "$tries" -gt 0 ]; do
    gone "$1" && return 0
    keys "$1" Return
    waitfor 20 gone "$1" && return 0
    echo "(Return to '$1' lost; again)"
    tries=$((tries - 1))
  done
  fail "the window '$1' stayed"
}

startwindow() {
  wine "$exe" >/dev/null 2>&1 &
  window=$!
  waitshown kelvox 120
}

startwindow

if [ -n "$screenshot" ]; then
  # Drawn in full before it is pictured: the controls show their values.
  waitfor 30 bash -c "wine '$inspector' kelvox kelvoxForm1 2>/dev/null | grep -q '^control SpinEdit1 .* 800'" ||
    fail "the window did not fill its controls"
  xwd -silent -id "$(xwindow kelvox)" >"$work/window.xwd"
  python3 "$here/xwdtopng.py" "$work/window.xwd" "$screenshot"
  keys kelvox alt+f x
  exit 0
fi

# The form against its design at `dpi` dots per inch: every place and size
# scaled from 96 dpi, rounded as MulDiv rounds.
checkform() {
  awk -v dpi="$1" '
    function px(v) { return int(v * dpi / 96 + 0.5) }
    $1 == "window" { if ($4 != px(317) || $5 != px(199)) { print "outer size " $4 " x " $5 ", designed " px(317) " x " px(199); bad = 1 } }
    $1 == "control" { seen[$2] = $4 " " $5 " " $6 " " $7 }
    END {
      want["Bevel1"] = "0 0 305 2"; want["StaticText1"] = "16 30 82 16"; want["StaticText2"] = "16 78 80 16"
      want["Button2"] = "200 24 97 25"; want["Button1"] = "200 72 97 25"; want["CheckBox1"] = "24 112 137 17"
      # A caption in a font wider than the designed one may widen its control
      # to the right; nothing else may differ.
      wider["StaticText1"] = wider["StaticText2"] = wider["CheckBox1"] = 1
      for (name in want) {
        split(seen[name], s); split(want[name], w)
        if (s[1] != px(w[1]) || s[2] != px(w[2]) || s[4] != px(w[4]) || s[3] < px(w[3]) ||
            (s[3] != px(w[3]) && !(name in wider)))
          { print name " at " seen[name] ", designed " want[name] " at 96 dpi"; bad = 1 }
      }
      # A spin edit is its edit and its arrows side by side: together 57 x 21.
      for (i = 1; i <= 2; ++i) {
        split(seen["SpinEdit" i], e); split(seen["UpDown" i], u)
        top = i == 1 ? 24 : 72
        if (e[1] != px(104) || e[2] != px(top) || e[4] != px(21) || u[1] != e[1] + e[3] || e[3] + u[3] != px(57))
          { print "SpinEdit" i " at " seen["SpinEdit" i] " with arrows at " seen["UpDown" i]; bad = 1 }
      }
      exit bad
    }'
}

step "the form as designed"
form=$(main)
echo "$form"
checkform 96 <<<"$form" || fail "the form differs from its design"
for expected in "Button2 Button .* Play$" "Button1 Button .* Output to \.wav$" "SpinEdit1 Edit .* 800$" \
                "SpinEdit2 Edit .* 100$" "StaticText1 Static .* Frequency \[Hz\]$" \
                "StaticText2 Static .* Speed \[PARIS\]$" "CheckBox1 Button .* 44\.1kHz, 16bit, stereo$"; do
  grep -Eq "^control $expected" <<<"$form" || fail "no control like '$expected'"
done
# The X window is the whole outer window, frame and menu bar included.
geometry=$(xwininfo -id "$(xwindow kelvox)")
grep -q "Width: 317" <<<"$geometry" && grep -q "Height: 199" <<<"$geometry" || fail "the X window is not 317 x 199: $geometry"
xwd -silent -id "$(xwindow kelvox)" >"$work/window.xwd"
python3 "$here/xwdtopng.py" "$work/window.xwd" "$work/window.png"
python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); sys.exit(struct.unpack(">II", d[16:24]) != (317, 199))' \
  "$work/window.png" || fail "the screenshot is not 317 x 199"

step "Tab through the controls in the design's order; a speed typed below its range, with a letter refused"
focus() { main | awk '$1 == "focus" { print $2 }'; }
focused() { [ "$(focus)" = "$1" ]; }
waitfor 10 focused Button2 || fail "at the start $(focus) has the focus, not Play"
for next in Button1 SpinEdit1 SpinEdit2 CheckBox1 Button2; do
  keys kelvox Tab
  waitfor 10 focused "$next" || fail "Tab went to $(focus), not $next"
done
keys kelvox Tab Tab Tab ctrl+a 2 x 0 Tab  # into the speed box, and out of it
waitfor 10 focused CheckBox1 || fail "Tab went to $(focus), not CheckBox1"
[ "$(controltext kelvox SpinEdit2)" = 25 ] || fail "speed 2x0 shows as '$(controltext kelvox SpinEdit2)' on leaving, not 25"
keys kelvox shift+Tab ctrl+a 1 0 0 Tab Tab Tab  # back to 100; then to Output to .wav
waitfor 10 focused Button1 || fail "Tab went to $(focus), not Button1"

step "the arrows of a spin edit step its value and put the focus in it"
arrow() {  # NAME up|down: a click on the upper or lower half of the arrows
  local place
  place=$(main | awk -v name="$1" -v half="$2" '
    $1 == "client" { x = $2; y = $3 }
    $1 == "control" && $2 == name { print x + $4 + int($6 / 2), y + $5 + (half == "up" ? int($7 / 4) : int(3 * $7 / 4)) }')
  # shellcheck disable=SC2086
  xdotool mousemove --sync $place click 1
}
frequency() { [ "$(controltext kelvox SpinEdit1)" = "$1" ]; }
arrow UpDown1 up
waitfor 10 frequency 801 || fail "the up arrow made the frequency '$(controltext kelvox SpinEdit1)', not 801"
waitfor 10 focused SpinEdit1 || fail "after the arrows $(focus) has the focus, not SpinEdit1"
arrow UpDown1 down
waitfor 10 frequency 800 || fail "the down arrow made the frequency '$(controltext kelvox SpinEdit1)', not 800"
keys kelvox shift+Tab  # back to Output to .wav
waitfor 10 focused Button1 || fail "shift+Tab went to $(focus), not Button1"

step "Output to .wav through the open and save dialogs, started with Enter"
printf 'cq de ja1abc\r\n' >"$work/call.txt"
keys kelvox Return
choose Open "$work/call.txt"
choose "Save As" "$work/out.wav"
waitfor 60 test -s "$work/out.wav" || fail "no out.wav"
waitfor 60 shown kelvox || fail "the caption did not come back"
wine "$cli" --no-config -o "$(winpath "$work/by-cli.wav")" "$(winpath "$work/call.txt")" >/dev/null 2>&1
cmp "$work/out.wav" "$work/by-cli.wav" || fail "the window's WAV differs from kelvox-cli.exe's"

step "a Japanese file name, and the message for characters without a code"
name=$'\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88'  # テスト
printf 'e/e' >"$work/$name.txt"
clickfor Button1 Open
choose Open "$work/$name.txt"
waitshown "Save As"
dismiss "Save As"  # the name it offers: the text's, as .wav
waitshown Information
message=$(saidin Information)
[[ "$message" == *"/ "$'\xc3\x97'"1"* ]] || fail "the message does not name '/': $message"
dismiss Information
[ -s "$work/$name.wav" ] || fail "no $name.wav"
wine "$cli" --no-config -o "$(winpath "$work/by-cli.wav")" "$(winpath "$work/$name.txt")" >/dev/null 2>&1
cmp "$work/$name.wav" "$work/by-cli.wav" || fail "$name.wav differs from kelvox-cli.exe's"

step "Play writes next to the text and tells when nothing plays it"
rm -f "$work/call.wav"
clickfor Button2 Open
choose Open "$work/call.txt"
waitfor 60 test -s "$work/call.wav" || fail "Play wrote no call.wav"
cmp "$work/call.wav" "$work/out.wav" || fail "Play's call.wav differs from the saved one"
# A fresh wine prefix has no player for WAV files: the failure is told,
# with where the audio is.
waitfor 30 messagebox kelvox || fail "no message that nothing plays the WAV file"
said=$(saidin kelvox)
[[ "$said" == *"The WAV file is at $(winpath "$work/call.wav")."* ]] || fail "the player's failure says: $said"
xdotool key Return  # the message box has the focus
waitfor 30 bash -c "! wine '$inspector' kelvox '#32770' >/dev/null 2>&1" || fail "the message stayed"

step "About"
keys kelvox alt+h a
waitshown Information
about=$(saidin Information)
[[ "$about" == "kelvox Ver.1.10  "*"/" ]] || fail "About says: $about"
dismiss Information

# File > Options, open and ready for keys: the dialog has put the focus in
# its first box. Under load wine maps the window before that, and keys sent
# then are lost.
optionsready() { inspect Options | grep -qx 'focus #301'; }
openoptions() {
  keys kelvox alt+f o
  waitshown Options
  waitfor 30 optionsready || fail "the Options dialog never took the focus"
}

step "File > Options: set, OK, kept in kelvox.conf"
# From the effective speed's box: Tab to the soft keying, the signs, the
# Wabun switch and the format. What the boxes hold is checked before OK;
# a dialog that lost keys all the same is cancelled and the keys sent again.
tries=3
while :; do
  openoptions
  keys Options Tab ctrl+a 5 Tab Down Tab space Tab m
  [ "$(controltext Options '#304')" = 5 ] && [ "$(controltext Options '#308')" = mp3 ] && break
  tries=$((tries - 1))
  [ "$tries" -gt 0 ] || fail "the Options dialog did not take the keys: $(inspect Options)"
  echo "(the Options dialog lost keys; again)"
  keys Options Escape
  waitgone Options
done
keys Options Return
waitgone Options
[ -f "$config" ] || fail "no $config"
for line in "ramp = 5" "signs = itu" "wabun-switch = yes" "format = mp3"; do
  grep -qx "$line" "$config" || fail "kelvox.conf lacks '$line': $(cat "$config")"
done
cp "$config" "$work/kept.conf"

step "File > Options: a refused value keeps the dialog open and says why"
openoptions
keys Options Tab ctrl+a 9 9 Return
sleep 0.5  # the box would close at once; it must still be there
shown Options || fail "Options closed on a refused value"
refusal=$(controltext Options '#314')
clisays=$(wine "$cli" --no-config --ramp 99 "$(winpath "$work/call.txt")" 2>&1 | tr -d '\r' || true)
[ -n "$refusal" ] && [[ "$clisays" == *"$refusal"* ]] || fail "the dialog says '$refusal', kelvox-cli '$clisays'"
keys Options Escape
waitgone Options
cmp "$config" "$work/kept.conf" || fail "Cancel changed kelvox.conf"

step "Exit"
keys kelvox alt+f x
waitgone kelvox
waitfor 30 bash -c "! kill -0 $window 2>/dev/null" || fail "kelvox.exe did not end"

step "at 144 dpi the form and its controls are half as large again"
setdpi 144
startwindow
form=$(main)
echo "$form"
checkform 144 <<<"$form" || fail "the form is not scaled for 144 dpi"
keys kelvox alt+f x
waitgone kelvox
setdpi 96
echo "PASS"
