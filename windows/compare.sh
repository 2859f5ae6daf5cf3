#!/bin/bash
# Runs the Windows kelvox-cli (under wine) and the Linux one on the same
# texts and settings, and compares what they write: WAV, FLAC and subtitle
# files byte for byte, the lossy formats by their decoded length (ffmpeg)
# and the Morse that multimon-ng reads from them.
#   windows/compare.sh LINUX-KELVOX-CLI WINDOWS-KELVOX-CLI.EXE
set -u
linux=$1 windows=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

printf 'CQ CQ DE JA1ABC K\nHello, world. <AR>\n' >latin.txt
printf '\xef\xbb\xbf\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf CQ\n' >kana-utf8.txt
printf '\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\n' >kana-cp932.txt
printf 'Caf\xe9 na\xefve \xc0 bient\xf4t\n' >latin1.txt
printf 'CHAPTER 1\nFirst part of the text.\nCHAPTER 2\nSecond part.\n' >book.txt
printf 'caf\xc3\xa9 \xc3\xbcber \xc3\xa5r \xc3\xb1 \xd0\xbf\xd1\x80\xd0\xb8\n' >national.txt

# name | text | options (split on spaces) | output
cases=(
  "wav|latin.txt||out.wav"
  "wav-stereo-ramp|latin.txt|--stereo --ramp 5 -f 600 -w 25|out.wav"
  "wav-effective|latin.txt|-s 120 -e 60|out.wav"
  "wabun-utf8|kana-utf8.txt|--wabun-switch|out.wav"
  "wabun-cp932|kana-cp932.txt|--encoding cp932|out.wav"
  "latin1|latin1.txt|--encoding latin-1|out.wav"
  "signs-itu|national.txt|--signs itu|out.wav"
  "flac-tags|latin.txt|--title T --artist A --album B --comment C|out.flac"
  "flac-stereo|kana-utf8.txt|--stereo|out.flac"
  "chapters|book.txt|--chapter CHAPTER|out.wav"
  "subtitles-vtt|latin.txt|--subtitles out.vtt|out.wav"
  "subtitles-srt|book.txt|--subtitles out.srt|out.flac"
  "mp3|latin.txt|--title T|out.mp3"
  "ogg|latin.txt||out.ogg"
  "opus|latin.txt|--stereo|out.opus"
  "opus-mono|book.txt|--chapter CHAPTER -f 650|out.opus"
  "mp3-parts|book.txt|--chapter CHAPTER --album B|out.mp3"
  "band|latin.txt|--noise 10 --qsb 10 --qrm 2 --qrn 1 --seed 7|out.wav"
  "band-flac|latin.txt|--noise 3 --stereo|out.flac"
)

# What multimon-ng's Morse decoder reads from an audio file.
morse() {
  ffmpeg -v error -i "$1" -f s16le -ac 1 -ar 22050 - 2>/dev/null |
    multimon-ng -q -c -a MORSE_CW -t raw - 2>/dev/null | tr -d '\n'
}

fails=0
for c in "${cases[@]}"; do
  IFS='|' read -r name text opts out <<<"$c"
  rm -rf L W && mkdir L W && cp ./*.txt L/ && cp ./*.txt W/
  # shellcheck disable=SC2086
  (cd L && "$linux" -q $opts "$text" -o "$out") >L.log 2>&1
  lrc=$?
  # shellcheck disable=SC2086
  (cd W && "$here/wine-run" "$windows" -q $opts "$text" -o "$out") >W.log 2>&1
  wrc=$?
  verdict=same
  if [ "$lrc" != "$wrc" ]; then
    verdict="exit $lrc on Linux, $wrc on Windows"
  else
    for f in $(cd L && ls | grep -v '\.txt$'); do
      case $f in
      *.mp3 | *.ogg | *.opus)
        ll=$(ffmpeg -v error -i "L/$f" -f s16le - | wc -c)
        wl=$(ffmpeg -v error -i "W/$f" -f s16le - 2>/dev/null | wc -c)
        [ "$ll" = "$wl" ] || verdict="$f decodes to $ll bytes on Linux, $wl on Windows"
        lm=$(morse "L/$f") wm=$(morse "W/$f")
        [ "$lm" = "$wm" ] || verdict="$f reads '$lm' on Linux, '$wm' on Windows"
        ;;
      *.flac)
        # libFLAC picks its LPC code by the processor and the build; the same
        # samples may then be coded differently, so the decoded audio says
        # whether a difference matters.
        if ! cmp -s "L/$f" "W/$f"; then
          if [ "$(ffmpeg -v error -i "L/$f" -f s16le - | md5sum)" = "$(ffmpeg -v error -i "W/$f" -f s16le - | md5sum)" ]; then
            verdict="$f coded differently, the same samples"
          else
            verdict="$f differs"
          fi
        fi
        ;;
      *) cmp -s "L/$f" "W/$f" || verdict="$f differs" ;;
      esac
    done
    [ "$(cd L && ls)" = "$(cd W && ls)" ] || verdict="other files: $(cd L && ls | tr '\n' ' ') / $(cd W && ls | tr '\n' ' ')"
  fi
  [ "$verdict" = same ] || fails=$((fails + 1))
  printf '%-16s %s\n' "$name" "$verdict"
done
exit $((fails > 0))
