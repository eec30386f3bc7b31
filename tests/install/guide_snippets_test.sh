#!/usr/bin/env bash
# Every ```cpp block of the guide must be a run of consecutive lines of the example (indentation
# aside), so that the guide shows only code that compiles and runs in the install test.
#
# guide_snippets_test.sh <guide.md> <example source>
set -euo pipefail
guide=$1
example=$2

normalise() { sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//'; }
source_text=$'\n'$(normalise <"$example")$'\n'

blocks=0
block=
inside=false
line_no=0
start=0
while IFS= read -r line || [[ -n $line ]]; do
  line_no=$((line_no + 1))
  if ! $inside && [[ $line == '```cpp' ]]; then
    inside=true; block=; start=$line_no; continue
  fi
  if $inside && [[ $line == '```' ]]; then
    inside=false; blocks=$((blocks + 1))
    if [[ $source_text != *$'\n'"$block"* ]]; then
      echo "the snippet at line $start of $guide is not in $example:" >&2
      printf '%s' "$block" >&2
      exit 1
    fi
    continue
  fi
  if $inside; then block+=$(printf '%s' "$line" | normalise)$'\n'; fi
done <"$guide"
$inside && { echo "unterminated code block at line $start of $guide" >&2; exit 1; }
[[ $blocks -gt 0 ]] || { echo "no cpp snippets found in $guide" >&2; exit 1; }
echo "$blocks snippets match"
