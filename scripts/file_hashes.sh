#!/usr/bin/env bash
# Runs hevrit once for every line of a table of option sets and compares the
# SHA-256 of each file written with the hash the table gives for it; the
# same table must hold on every machine, native or emulated.
#   file_hashes.sh TABLE BINARY [LAUNCHER...]          check, list mismatches
#   file_hashes.sh --print TABLE BINARY [LAUNCHER...]  print the table with
#                                                      the hashes of this run
# LAUNCHER runs the binary, for example: qemu-x86_64 -cpu qemu64. Every run
# uses one thread and ends after a timeout (HEVRIT_HASH_TIMEOUT seconds,
# default 120). Lines of the table are "HASH  OPTIONS"; "#" starts a comment.
# OPTIONS ending in "@ FILE" hash FILE, another file the run writes (a
# mask), instead of the heightfield.
set -euo pipefail
print=0
if [ "${1:-}" = "--print" ]; then
  print=1
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--print] TABLE BINARY [LAUNCHER...]" >&2
  exit 2
fi
table=$(realpath "$1")
binary=$(realpath "$2")
shift 2
launcher=("$@")
limit=${HEVRIT_HASH_TIMEOUT:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
checked=0
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    '' | '#'*)
      [ $print -eq 1 ] && printf '%s\n' "$line"
      continue
      ;;
  esac
  expected=${line%%  *}
  options=${line#*  }
  hashed=terrain
  run_options=$options
  if [[ "$options" == *" @ "* ]]; then
    hashed=${options##* @ }
    run_options=${options% @ *}
  fi
  read -r -a args <<<"$run_options"
  rm -f "$work"/*
  status=0
  (cd "$work" && timeout "$limit" "${launcher[@]}" "$binary" "${args[@]}" -threads 1 \
    -name terrain >/dev/null 2>"$work/stderr") || status=$?
  if [ $status -ne 0 ] || [ ! -f "$work/$hashed" ]; then
    echo "FAILED TO RUN (status $status): $options" >&2
    sed 's/^/  /' "$work/stderr" >&2
    failed=$((failed + 1))
    [ $print -eq 1 ] && printf '%s  %s\n' "no-file" "$options"
    continue
  fi
  got=$(sha256sum "$work/$hashed" | cut -d' ' -f1)
  checked=$((checked + 1))
  if [ $print -eq 1 ]; then
    printf '%s  %s\n' "$got" "$options"
  elif [ "$got" != "$expected" ]; then
    echo "MISMATCH: $options" >&2
    echo "  expected $expected" >&2
    echo "  got      $got" >&2
    failed=$((failed + 1))
  fi
done <"$table"

if [ $print -eq 0 ]; then
  echo "$checked files hashed${launcher[*]:+ under ${launcher[*]}}, $failed failed"
fi
[ $failed -eq 0 ]
