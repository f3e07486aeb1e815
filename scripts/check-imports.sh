#!/usr/bin/env bash
# Checks the static import tables of every Windows executable under a MinGW
# build directory: only KnownDLLs (and api-ms-win-* API sets) may be imported.
# Any other DLL is searched for next to the executable before System32, so it
# must be bound at run time from System32 instead (src/base/system_library_win.h).
#   scripts/check-imports.sh <mingw build dir>
# Lists every executable and DLL that breaks the rule, prints one summary line
# and exits non-zero on any finding (or when there is nothing to check).
set -uo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <mingw build dir>" >&2
  exit 2
fi
dir=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
if ! command -v "$objdump" >/dev/null 2>&1; then
  echo "check-imports: $objdump not found" >&2
  exit 2
fi

# KnownDLLs of current Windows versions (HKLM\SYSTEM\CurrentControlSet\Control\
# Session Manager\KnownDLLs), lower case, without ".dll".
known=(kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 ws2_32 msvcrt shlwapi comdlg32 imm32 rpcrt4
  sechost setupapi psapi normaliz nsi wldap32 imagehlp shcore combase clbcatq msctf coml2 difxapi gdiplus)
allowed=" ${known[*]} "

exes=0
imports=0
bad=0
unreadable=0
# CMake's compiler probes under CMakeFiles/ are not ours.
while IFS= read -r -d '' exe; do
  exes=$((exes + 1))
  if ! table=$("$objdump" -p "$exe" 2>&1); then
    echo "check-imports: cannot read $exe: $table"
    unreadable=$((unreadable + 1))
    continue
  fi
  while IFS= read -r dll; do
    [ -n "$dll" ] || continue
    imports=$((imports + 1))
    name=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    name=${name%.dll}
    case "$name" in
      api-ms-win-*) continue ;;
    esac
    if [[ "$allowed" != *" $name "* ]]; then
      echo "check-imports: $exe imports $dll (not a KnownDLL: bind it from System32 at run time)"
      bad=$((bad + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$table" | tr -d '\r')
done < <(find "$dir" -type f -iname '*.exe' -not -path '*/CMakeFiles/*' -print0 | sort -z)

if [ "$exes" -eq 0 ]; then
  echo "check-imports: FAILED: no .exe under $dir"
  exit 1
fi
if [ "$bad" -gt 0 ] || [ "$unreadable" -gt 0 ]; then
  echo "check-imports: FAILED: $exes executables, $imports imported DLL names, $bad not allowed, $unreadable unreadable"
  exit 1
fi
echo "check-imports: ok: $exes executables, $imports imported DLL names, all KnownDLLs"
