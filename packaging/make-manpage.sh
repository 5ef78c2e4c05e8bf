#!/usr/bin/env bash
# Writes the gzipped manual page of a program from its --help and --version.
# usage: make-manpage.sh PROGRAM "SHORT DESCRIPTION" OUT.1.gz [--commands]
# With --commands (brisa-cli) a section COMMANDS lists every command's own --help.
set -euo pipefail
program=$1 description=$2 out=$3 commands=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
include="$work/include.h2m"
: > "$include"
if [ "$commands" = "--commands" ]; then
  {
    echo "[COMMANDS]"
    "$program" --help | sed -n '/^commands:/,$ s/^  \([a-z][a-z0-9-]*\).*/\1/p' | while read -r command; do
      echo ".SS $command"
      echo ".nf"
      "$program" "$command" --help | sed -e 's/\\/\\e/g' -e 's/^\./\\\&./'
      echo ".fi"
    done
    echo "[ENVIRONMENT]"
    echo ".TP"
    echo ".B BRISA_DATA_DIR"
    echo "The data folder with config.dat and the other settings files, in place of ~/Documents/Brisa Configurator."
  } >> "$include"
fi
{
  echo "[AUTHOR]"
  echo "The Brisa developers."
} >> "$include"
help2man --no-info --no-discard-stderr --section=1 --name="$description" --include="$include" \
  --output="$work/page.1" "$program"
gzip -9n -c "$work/page.1" > "$out"
