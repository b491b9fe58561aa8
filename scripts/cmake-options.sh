# shellcheck shell=bash
# Sourced by the scripts that read their own CMake options.

# cmake_option_value NAME WORD...: prints the value of the last -DNAME=VALUE
# (or -DNAME:TYPE=VALUE) among the words, nothing when none names it.
cmake_option_value() {
  local name=$1 value="" word
  shift
  for word in "$@"; do
    case $word in -D"$name"=* | -D"$name":*=*) value=${word#*=} ;; esac
  done
  printf '%s' "$value"
}

# cmake_option_off NAME WORD...: succeeds when the last -DNAME=VALUE among
# the words turns NAME off (OFF, 0, NO, FALSE, N, any case); fails when none
# names it.
cmake_option_off() {
  local value
  value=$(cmake_option_value "$@")
  [[ ${value^^} =~ ^(OFF|0|NO|FALSE|N)$ ]]
}
