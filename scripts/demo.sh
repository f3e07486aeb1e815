#!/usr/bin/env bash
# Until the product's window exists: does all set-up, builds the native and
# Windows configurations and says what was built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
for p in release mingw; do
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" >/dev/null
done
echo "Built:"
find build/release build/mingw -maxdepth 4 -type f \( -name '*.exe' -o -perm -u+x \) \
  \( -path '*/tests/*' -o -path '*/bench/*' -o -path '*/src/*' \) ! -name '*.sh' ! -path '*/CMakeFiles/*' | sort
