#!/usr/bin/env bash
# Builds the Debian packages, kelvane-cli and kelvane, and checks them as a
# user meets them: lintian (no errors), no Qt among kelvane-cli's
# dependencies, kelvane on top of kelvane-cli recommending xdg-utils,
# installation with their dependencies from Debian, the installed programs,
# manual pages, desktop files and completion, a ZIP file's default opener
# left as it was, then removal.
#
# It installs the packages on this machine and removes them again, with any
# dependency the installation pulled in: the machine ends with the packages
# it had. Needs root (or sudo); refuses to run while either is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing lintian desktop-file-utils appstream man-db xdg-utils
bash scripts/package.sh
cli_deb=$(ls build-pkg/kelvane-cli_*.deb)
gui_deb=$(ls build-pkg/kelvane_*.deb 2>/dev/null || true)
debs=("$cli_deb" ${gui_deb:+"$gui_deb"})
version=$(dpkg-deb -f "$cli_deb" Version)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() { echo "package check: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
for p in kelvane kelvane-cli; do
  installed $p && fail "$p is installed already; remove it first (dpkg -r $p)"
done

work=$(mktemp -d)
dpkg-query -W -f='${binary:Package}\n' | sort >"$work/packages.before"
# The packages' paths, and which of their folders were there before.
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^\.\?$'
done | sort -u >"$work/contents"
while read -r path; do
  [ ! -e "$path" ] || echo "$path"
done <"$work/contents" >"$work/present.before"

# Runs on every way out: the package and what it pulled in go again.
restore() {
  local p
  for p in kelvane kelvane-cli; do
    if dpkg-query -W $p >/dev/null 2>&1; then $sudo dpkg -P $p >/dev/null; fi
  done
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

for deb in "${debs[@]}"; do
  echo "== lintian $deb"
  lintian --fail-on error "$deb"
done

echo "== dpkg -I: kelvane-cli needs no Qt, kelvane needs kelvane-cli"
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
echo "kelvane-cli Depends: $cli_depends"
if grep -qi 'qt' <<<"$cli_depends"; then fail "kelvane-cli depends on Qt: $cli_depends"; fi
if [ -n "$gui_deb" ]; then
  grep -q "kelvane-cli (= $version)" <<<"$(dpkg-deb -f "$gui_deb" Depends)" ||
    fail "kelvane does not depend on kelvane-cli (= $version)"
  grep -qw xdg-utils <<<"$(dpkg-deb -f "$gui_deb" Recommends)" || fail "kelvane does not recommend xdg-utils"
fi

# What a ZIP file opens with for a user who chose a stand-in archive tool,
# and for one who only has it installed (after /usr/share, so that a
# registration there would come first): installing kelvane changes neither.
zip_openers() {
  local home=$work/user
  mkdir -p "$home/data" "$home/config" "$home/chosen" "$home/share/applications"
  cat >"$home/share/applications/standin-archiver.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Stand-in Archiver
Exec=true %f
MimeType=application/zip;
ENTRY
  update-desktop-database "$home/share/applications"
  local user=(env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/data" XDG_DATA_DIRS="/usr/share:$home/share")
  echo "installed: $("${user[@]}" XDG_CONFIG_HOME="$home/config" xdg-mime query default application/zip)"
  "${user[@]}" XDG_CONFIG_HOME="$home/chosen" xdg-mime default standin-archiver.desktop application/zip
  echo "chosen: $("${user[@]}" XDG_CONFIG_HOME="$home/chosen" xdg-mime query default application/zip)"
}
zip_openers >"$work/openers.before"

install_deb() {
  if ! $sudo dpkg -i "$@"; then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -f -y -qq </dev/null
  fi
}
echo "== install kelvane-cli"
install_deb "$cli_deb"
installed kelvane-cli || fail "kelvane-cli did not install"
if [ -n "$gui_deb" ]; then
  echo "== install kelvane"
  install_deb "$gui_deb"
  installed kelvane || fail "kelvane did not install"
fi
packaged() { grep -qx "$1" "$work/contents"; }

# A path as installed, or as it stands in the package where this machine's
# dpkg is told to leave such files out (path-exclude, as in slim images).
from_package() {
  if [ -e "$1" ]; then
    echo "$1"
    return
  fi
  if [ ! -d "$work/root" ]; then
    for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/root"; done
  fi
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
  if grep -q '^MimeType=' "$desktop"; then fail "$desktop registers file types: it could become their opener"; fi
  zip_openers >"$work/openers.after"
  diff "$work/openers.before" "$work/openers.after" || fail "installing kelvane changed what opens a ZIP file"
  echo "a ZIP file still opens with: $(paste -sd' ' "$work/openers.after")"
  [ -f /usr/share/doc/kelvane-cli/report.md ] || fail "the report's documentation is not installed"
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
if installed kelvane; then $sudo dpkg -r kelvane; fi
$sudo dpkg -r kelvane-cli
left=$(while read -r path; do
  [ -e "$path" ] && ! grep -qx "$path" "$work/present.before" && echo "$path"
done <"$work/contents") || true
[ -z "$left" ] || fail "left behind after dpkg -r: $left"
echo "package check passed: ${debs[*]}"
