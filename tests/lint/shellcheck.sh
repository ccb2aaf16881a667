#!/usr/bin/env bash
# Every shell script of the tree under shellcheck: the *.sh files, and the
# files of scripts/, tools/, tests/, bench/, .ci/, cmake/ and debian/ that start with a sh
# or bash line. A sourced file names its shell in a directive.
#
#   tests/lint/shellcheck.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: shellcheck.sh SOURCE_DIR}"
if ! command -v shellcheck >/dev/null; then
  echo "lint.shellcheck: shellcheck is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

# The tracked files in a checkout; otherwise the same folders as they are.
list() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.sh' scripts tools tests bench .ci cmake debian
  else
    find . -path './build*' -prune -o -type f -name '*.sh' -print0
    find ./scripts ./tools ./tests ./bench ./.ci ./cmake ./debian -type f -print0 2>/dev/null
  fi
}

scripts=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  if [[ $f == *.sh ]] || head -n 1 "$f" | grep -qE '^#!(/usr/bin/env |/bin/)(ba)?sh( |$)'; then
    scripts+=("$f")
  fi
done < <(list | sort -zu)

[ ${#scripts[@]} -gt 0 ] || { echo "lint.shellcheck: no scripts found" >&2; exit 1; }
shellcheck -x "${scripts[@]}"
echo "lint.shellcheck: ${#scripts[@]} scripts clean"
