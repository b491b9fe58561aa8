#!/usr/bin/env bash
# Runs each layout tool once over the example theme under Valgrind's
# memcheck; fails on any invalid access, use of undefined memory or definite
# leak, and on any run that does not succeed.
#   memcheck_example.sh SLICER OUTLINER REGENERATOR COLOURIZER EXAMPLES WORK
set -euo pipefail
slicer=$1 outliner=$2 regenerator=$3 colourizer=$4 examples=$5 work=$6

rm -rf "$work"
mkdir -p "$work"
memcheck() {
  local name=$1
  shift
  echo "== $name"
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --show-leak-kinds=definite --track-origins=yes --log-file="$work/$name.valgrind" "$@" \
    > "$work/$name.out" 2> "$work/$name.err" || {
      status=$?
      echo "$name ended with $status"
      cat "$work/$name.valgrind" "$work/$name.err"
      exit 1
    }
}

memcheck slicer "$slicer" "$examples/layout.ini" "$examples/layout.png" "$work/slices"
memcheck outliner "$outliner" "$examples/layout.ini" "$work/guide.png"
memcheck regenerator "$regenerator" "$examples/layout.ini" "$work/regenerated.png" "$work/slices"
memcheck colourizer "$colourizer" "$examples/layout.ini" "$examples/layout.png"
grep -q '^\$substitutions' "$work/colourizer.out"
echo "memcheck found nothing"
