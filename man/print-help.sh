#!/bin/sh
# Stands in for a program whose --help text is kept in a file, so that help2man can make its
# manual page: prints the file for --help and the version for --version.
# Usage: print-help.sh HELP_FILE NAME VERSION (--help|--version)
case "$4" in
  --help) cat "$1" ;;
  --version) echo "$2 $3" ;;
  *) exit 2 ;;
esac
