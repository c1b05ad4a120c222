#!/usr/bin/env bash
# Builds the Debian package and checks it as a user meets it: lintian (no
# errors), installation with its dependencies from Debian, the installed
# programs, manual pages, desktop files and completion, then removal.
#
# It installs the package on this machine and removes it again, with any
# dependency the installation pulled in: the machine ends with the packages
# it had. Needs root (or sudo); refuses to run while kelvane is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing lintian desktop-file-utils appstream man-db
bash scripts/package.sh
deb=$(ls build-pkg/kelvane_*.deb)
version=$(dpkg-deb -f "$deb" Version)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() { echo "package check: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
installed kelvane && fail "kelvane is installed already; remove it first (dpkg -r kelvane)"

work=$(mktemp -d)
dpkg-query -W -f='${binary:Package}\n' | sort >"$work/packages.before"
# The package's paths, and which of its folders were there before.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^\.\?$' >"$work/contents"
while read -r path; do
  [ ! -e "$path" ] || echo "$path"
done <"$work/contents" >"$work/present.before"

# Runs on every way out: the package and what it pulled in go again.
restore() {
  if dpkg-query -W kelvane >/dev/null 2>&1; then $sudo dpkg -P kelvane >/dev/null; fi
  dpkg-query -W -f='${binary:Package}\n' | sort >"$work/packages.after"
  local added
  added=$(comm -13 "$work/packages.before" "$work/packages.after")
  if [ -n "$added" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq $added >/dev/null
  fi
  rm -rf "$work"
}
trap restore EXIT

echo "== lintian $deb"
lintian --fail-on error "$deb"

echo "== install"
if ! $sudo dpkg -i "$deb"; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -f -y -qq </dev/null
fi
installed kelvane || fail "kelvane did not install"
packaged() { grep -qx "$1" "$work/contents"; }

# A path as installed, or as it stands in the package where this machine's
# dpkg is told to leave such files out (path-exclude, as in slim images).
from_package() {
  if [ -e "$1" ]; then
    echo "$1"
    return
  fi
  [ -d "$work/root" ] || dpkg-deb -x "$deb" "$work/root"
  echo "$1 is packaged but not installed (dpkg path-exclude?): checking the packaged file" >&2
  echo "$work/root$1"
}

echo "== tovik-cli --version"
[ "$(command -v tovik-cli)" = /usr/bin/tovik-cli ] || fail "tovik-cli is not /usr/bin/tovik-cli"
want="tovik-cli (Kelvane) ${version%-*}"
got=$(tovik-cli --version)
[ "$got" = "$want" ] || fail "tovik-cli --version says '$got', the package '$want'"
echo "$got"

echo "== the installed tovik-cli repairs examples/damaged.zip"
tovik-cli -q examples/damaged.zip "$work/fixed.zip"
unzip -tq "$work/fixed.zip"

# Each manual page: where man finds it, and that it renders without a warning.
check_manual() {
  local page=/usr/share/man/man1/$1.1.gz file warnings
  echo "== man $1"
  file=$(from_package "$page")
  if [ "$file" = "$page" ]; then
    [ "$(man -w "$1")" = "$page" ] || fail "man -w $1 does not find $page"
  fi
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >"$work/$1.txt") || fail "man cannot render $1"
  [ -z "$warnings" ] || fail "man $1 warns: $warnings"
  grep -q "EXIT STATUS" "$work/$1.txt" || fail "man $1 renders without its EXIT STATUS section"
  head -n 4 "$work/$1.txt"
}
check_manual tovik-cli

echo "== bash completion"
completion=/usr/share/bash-completion/completions/tovik-cli
[ -f "$completion" ] || fail "$completion is missing"
got=$(bash -c 'source "$1" || exit 1
  registration=$(complete -p tovik-cli) || exit 1
  function=$(sed -n "s/.* -F \([^ ]*\) .*/\1/p" <<<"$registration")
  COMP_WORDS=(tovik-cli --fi) COMP_CWORD=1
  "$function"
  echo "${COMPREPLY[*]}"' bash "$completion") || fail "the completion does not load"
[ "$got" = "--fix-crc" ] || fail "tovik-cli --fi<TAB> offers '$got', not --fix-crc"
echo "tovik-cli --fi<TAB> -> $got"

# The window's files come with the window.
desktop=/usr/share/applications/tovik.desktop
metainfo=/usr/share/metainfo/org.kelvane.tovik.metainfo.xml
if packaged /usr/bin/tovik; then
  echo "== tovik: desktop entry, metainfo, icons, manual page"
  desktop-file-validate "$desktop"
  appstreamcli validate --no-net "$metainfo"
  ls /usr/share/icons/hicolor/*/apps/tovik.* >/dev/null 2>&1 || fail "no tovik icon in /usr/share/icons/hicolor"
  check_manual tovik
else
  echo "== tovik is not in this package: checking the sources of its desktop entry and metainfo"
  packaged "$desktop" && fail "$desktop is packaged without tovik"
  desktop-file-validate data/tovik.desktop
  appstreamcli validate --no-net data/org.kelvane.tovik.metainfo.xml
fi

echo "== remove"
$sudo dpkg -r kelvane
left=$(while read -r path; do
  [ -e "$path" ] && ! grep -qx "$path" "$work/present.before" && echo "$path"
done <"$work/contents") || true
[ -z "$left" ] || fail "left behind after dpkg -r: $left"
echo "package check passed: $deb"
