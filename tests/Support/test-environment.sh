#!/usr/bin/env bash
# test-environment.sh - the private home and temporary folder every test runs with, and the check that a
# run left nothing in the real ones.
#   test-environment.sh setUp <folder>   makes <folder>/{home,tmp} anew and notes what /tmp and the real
#                                        home hold now
#   test-environment.sh check <folder>   fails, naming them, on entries of the tests' kinds that the run
#                                        added to /tmp or to the real home (its top level, .config,
#                                        .cache, .local/share, .local/state), or on anything left in the
#                                        private temporary folder; then removes <folder>
# Only the names the tests and the programs they start would write are watched in the real folders: a
# desktop's other programs write to /tmp and the home folder all the time while a run goes on.
# ctest runs the first before and the second after the suites (the TestEnvironment fixture).
set -euo pipefail

what=$1
folder=$2
real_home=${HOME:-}
system_tmp=/tmp

# Entries of the watched folders, one path a line: Tavrin's own (its tests' folders, settings, caches and
# models) and those of the programs the tests run (Qt's settings, the sound server, the window manager, a
# display's lock, the model hub's token folder).
watched='^(tavrin|Tavrin|runtime-|pulse-|dbus-|\.X[0-9]+-lock$|QtProject|pulse$|openbox$|VentriqModels$|halvo-speech$|huggingface$)'
listing() {
  {
    find "$system_tmp" -mindepth 1 -maxdepth 1 2>/dev/null || true
    if [ -n "$real_home" ] && [ -d "$real_home" ]; then
      for sub in "" .config .cache .local/share .local/state; do
        [ -d "$real_home/$sub" ] && find "$real_home/$sub" -mindepth 1 -maxdepth 1 2>/dev/null || true
      done
    fi
  } | sed 's://*:/:g' | while IFS= read -r path; do
    [[ "${path##*/}" =~ $watched ]] && echo "$path"
  done | sort -u
}

case "$what" in
setUp)
  rm -rf "$folder"
  mkdir -p "$folder/home" "$folder/tmp"
  listing > "$folder/before.txt"
  ;;
check)
  [ -f "$folder/before.txt" ] || { echo "test-environment: $folder was not set up"; exit 1; }
  failed=0
  added=$(comm -13 "$folder/before.txt" <(listing) | grep -v -x -F "$folder" || true)
  if [ -n "$added" ]; then
    echo "test-environment: the run left these in /tmp or the home folder:"
    echo "$added"
    failed=1
  fi
  # Qt makes runtime-<user> there when a test gives it no runtime folder; it goes with the folder below.
  left=$(find "$folder/tmp" -mindepth 1 -maxdepth 1 ! -name 'runtime-*' 2>/dev/null || true)
  if [ -n "$left" ]; then
    echo "test-environment: the run left these in its temporary folder:"
    echo "$left"
    failed=1
  fi
  rm -rf "$folder"
  [ "$failed" -eq 0 ] && echo "test-environment: nothing left behind"
  exit "$failed"
  ;;
*)
  echo "usage: test-environment.sh setUp|check <folder>" >&2
  exit 2
  ;;
esac
