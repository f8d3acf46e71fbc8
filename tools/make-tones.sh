#!/bin/sh
# make-tones.sh - generates the bundled feedback tones (resources/sounds/tone-*.wav) with sox.
# Short, soft sine tones, 16-bit mono at 44,100 Hz, faded in and out so they never click; no dither,
# so a rerun gives the same bytes.
# Usage: tools/make-tones.sh [output folder]   (default: resources/sounds of the checkout)
set -eu

out=${1:-"$(dirname "$0")/../resources/sounds"}
mkdir -p "$out"

tone() { # file, then sox synth/effect arguments
    file=$1
    shift
    sox -D -n -r 44100 -b 16 -c 1 "$out/$file" "$@"
}

# Start: a quick rising sweep.
tone tone-start.wav synth 0.12 sine 660-990 fade q 0.01 0.12 0.05 vol 0.45
# Stop: the same sweep falling.
tone tone-stop.wav synth 0.12 sine 990-660 fade q 0.01 0.12 0.05 vol 0.45
# Done: two short notes a fifth apart.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -D -n -r 44100 -b 16 -c 1 "$work/low.wav" synth 0.09 sine 880 fade q 0.005 0.09 0.04 pad 0 0.02 vol 0.4
sox -D -n -r 44100 -b 16 -c 1 "$work/high.wav" synth 0.14 sine 1320 fade q 0.005 0.14 0.08 vol 0.4
sox -D "$work/low.wav" "$work/high.wav" "$out/tone-done.wav"

ls -l "$out"/tone-*.wav
