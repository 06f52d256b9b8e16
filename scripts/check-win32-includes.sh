#!/usr/bin/env bash
# Checks file by file that only the Windows backend includes Win32 headers: os/win32/ and the
# Windows-only folders of the app and the driver (notifier/win32/, driver/win32/). Everything
# else is portable C++ and reaches Windows through os/. Prints each offending line; fails if any.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed='^(os/win32|notifier/win32|driver/win32)/'
# The SDK's headers: windows.h and the win*.h family, and the others a Windows program meets.
headers='(windows|win[a-z0-9_]*|wtsapi32|tlhelp32|psapi|cfgmgr32|setupapi|devguid|initguid|evntprov|evntrace|evntcons|tdh|objbase|combaseapi|comdef|oleauto|olectl|ole2|mbnapi|msxml6|shellapi|shlobj|shlwapi|commctrl|userenv|powrprof|sddl|aclapi|iphlpapi|ntstatus|wdf|wudfddi|wudfwdm|dbt|devpkey|devpropdef|atlbase|wrl|sal|specstrings|direct|io|process)'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]${headers}(\\.h)?[>\"/]"

status=0
while IFS= read -r file; do
  [[ "$file" =~ $allowed ]] && continue
  if grep -inE "$pattern" "$file" >/tmp/check-win32-includes.$$ 2>/dev/null; then
    sed "s|^|$file:|" /tmp/check-win32-includes.$$
    status=1
  fi
done < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inc' '*.in')
rm -f /tmp/check-win32-includes.$$
if ((status)); then
  echo "check-win32-includes: Win32 headers outside the Windows backend (above)" >&2
else
  echo "check-win32-includes: only the Windows backend includes Win32 headers"
fi
exit $status
