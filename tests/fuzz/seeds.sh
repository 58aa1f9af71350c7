#!/bin/sh
# Writes the seed corpora of the fuzz targets: $1/sql for the SQL parser, one
# file per statement text found in the tests of the source tree $2 (quoted
# literals that begin with a statement word, the conditions of the predicate
# tests as WHERE clauses, and the statements of tests/dl/data/sql), and
# $1/pred for the predicate compiler (those conditions alone).
set -e
out=$1/sql
pred=$1/pred
src=$2
mkdir -p "$out" "$pred"
n=0
words='SELECT|KT_SELECT|KT_FROM|KT_WHERE|ACQUIRE|RELEASE|APPLY|ASSIGNVALUES|ATTACH|CLOSE|COMMAND|CONNECT|CONVERT|CREATE|DELETE|DELETEINDEX|DETACH|DISCARD|DISCONNECT|DROP|EXPLAIN|EXPORT|EXTRACT|HELPER|INDEX|INSERT|INSERTINDEX|INSTALL|JOIN|LOAD|OPEN|PARTITION|QUALIFY|REMOVE|SET|SETENV|START|STOP|UPDATE|UPDATEINDEX|VERSION|VALUES'
for f in "$src"/tests/dl/dlps*_test.cpp "$src"/tests/dl/dlprs*_test.cpp "$src"/tests/dl/dlpred_test.cpp; do
  [ -f "$f" ] || continue
  # String literals, with their escapes undone by printf's %b.
  grep -oE '"([^"\\]|\\.)*"' "$f" | sed -e 's/^"//' -e 's/"$//' |
    grep -E "^($words)( |\$)" | while IFS= read -r s; do
      n=$((n + 1))
      printf '%b' "$s" > "$out/seed_$(basename "$f" .cpp)_$n"
    done
done
# Conditions of the predicate tests, as the predicate compiler parses them.
grep -oE '\{"([^"\\]|\\.)*", ' "$src/tests/dl/dlpred_test.cpp" | sed -e 's/^{"//' -e 's/", $//' |
  while IFS= read -r s; do
    n=$((n + 1))
    printf 'KT_WHERE %b' "$s" > "$out/seed_cond_$n"
    printf '%b' "$s" > "$pred/seed_cond_$n"
  done
if [ -d "$src/tests/dl/data/sql" ]; then
  for f in "$src"/tests/dl/data/sql/*; do
    [ -f "$f" ] && cp "$f" "$out/seed_file_$(basename "$f")"
  done
fi
exit 0
