#!/usr/bin/env bash
# A shipped deliverable holds no test seam: neither the library nor the debug information beside
# it names the tests' switches (tests/support/seams). The test program that links the libraries'
# seamed build must name them, or this check would find nothing anywhere.
#   check_no_test_seams.sh <library> <test program>
set -uo pipefail
library=$1 program=$2
mark=testSeams
if ! grep -q -a "$mark" "$program"; then
  echo "FAIL: $program does not name $mark: the check cannot tell a seam from its absence"
  exit 1
fi
status=0
for file in "$library" "$library.debug"; do
  [ -f "$file" ] || continue
  if grep -q -a "$mark" "$file"; then
    echo "FAIL: $file names $mark: a test seam was compiled into the deliverable"
    status=1
  else
    echo "ok: $file holds no test seam"
  fi
done
exit $status
