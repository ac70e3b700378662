#!/usr/bin/env bash
# The README's C snippets are the example hosts' own lines, so they compile as they
# stand: each block that follows a line "<!-- examples/FILE: REGION -->" must equal the
# lines of examples/FILE between "/* README begin: REGION */" and "/* README end */"
# (less the begin marker's indentation), and every region of the examples is quoted.
# Usage: example_snippets_check.sh SOURCE_DIR
set -euo pipefail
src=$1
readme=$src/README.md
failures=0

fail() {
  echo "README: $*"
  failures=$((failures + 1))
}

# The lines of one region, dedented by its begin marker's indentation.
region() {
  awk -v want="$2" '
    match($0, /^ *\/\* README begin: /) {
      name = substr($0, RLENGTH + 1); sub(/ \*\/$/, "", name)
      if (name == want) { inside = 1; indent = RLENGTH - length("/* README begin: "); next }
    }
    inside && /^ *\/\* README end \*\/$/ { exit }
    inside { print substr($0, indent + 1) }
  ' "$1"
}

# The code block after the marker line number $1.
block_after() {
  awk -v from="$1" '
    NR <= from { next }
    !open && /^```/ { open = 1; next }
    open && /^```/ { exit }
    open { print }
  ' "$readme"
}

quoted=()
while IFS=: read -r line file name; do
  name=${name# }
  file=${file#<!-- }
  name=${name% -->}
  quoted+=("$file:$name")
  if [ ! -f "$src/$file" ]; then
    fail "line $line quotes $file, which does not exist"
    continue
  fi
  want=$(region "$src/$file" "$name")
  if [ -z "$want" ]; then
    fail "line $line quotes region \"$name\" of $file, which has none of that name"
  elif [ "$(block_after "$line")" != "$want" ]; then
    fail "the block after line $line is not region \"$name\" of $file:"
    diff <(block_after "$line") <(echo "$want") || true
  fi
done < <(grep -n '^<!-- examples/[^:]*: .* -->$' "$readme" | sed 's/^\([0-9]*\):/\1:/')

for file in "$src"/examples/*.c; do
  rel=${file#"$src"/}
  while read -r name; do
    [ -n "$name" ] || continue
    printf '%s\n' "${quoted[@]}" | grep -qxF "$rel:$name" ||
      fail "region \"$name\" of $rel is quoted nowhere"
  done < <(sed -n 's/^ *\/\* README begin: \(.*\) \*\/$/\1/p' "$file")
done

if [ "$failures" -ne 0 ]; then
  echo "$failures difference(s) between the README's snippets and the examples"
  exit 1
fi
echo "README quotes ${#quoted[@]} snippets, each as the examples hold it"
