#!/usr/bin/env bash
# Prints the export names of a module-definition file, one per line, sorted.
set -euo pipefail
awk '/^EXPORTS/{on=1; next} on && NF {print $1}' "$1" | sort
