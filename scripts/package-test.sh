#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get as a new user would, checks
# what the package promises, runs the installed program once, and then removes
# the package and everything its installation pulled in, leaving the machine as
# it was found. Run as root on Debian from anywhere in the repository.
#
#   bash scripts/package-test.sh            # build directory: build-package/
#   BUILD_DIR=/tmp/b bash scripts/package-test.sh
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$repo/build-package}"
export DEBIAN_FRONTEND=noninteractive
export LC_ALL=C.UTF-8

step() { printf 'package-test: %s\n' "$*"; }
fail() {
  printf 'package-test: FAIL: %s\n' "$*" >&2
  exit 1
}

trap 'fail "line $LINENO: $BASH_COMMAND failed"' ERR

[ "$(id -u)" -eq 0 ] || fail "run as root (apt-get and dpkg need it)"
command -v cpack >/dev/null || fail "cpack is missing (install cmake: bash scripts/install-deps.sh)"
command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps is missing (apt-get install dpkg-dev)"
command -v man >/dev/null || fail "man is missing, so the manual page cannot be looked up (apt-get install man-db)"

# The machine must not already hold kelmotra in any state: the test ends with a
# purge, which would take an operator's installation and settings with it.
state="$(dpkg-query -W -f='${db:Status-Abbrev}' kelmotra 2>/dev/null || true)"
if [ -n "${state// /}" ] && [ "${state:0:2}" != "un" ]; then
  fail "package kelmotra is already on this machine (dpkg state '${state}'); remove or purge it first"
fi
[ ! -e /etc/kelmotra ] || fail "/etc/kelmotra exists already; move it away first"

# Slim Debian images (the docker ones among them) keep dpkg from unpacking
# manual pages with a path-exclude line in /etc/dpkg/dpkg.cfg.d/. The package
# would then install without its page and `man -w` would fail for a reason that
# is not the package's fault; let this one page through for the test, and say so.
include_file=""
if grep -qsE '^[[:space:]]*path-exclude[[:space:]=]+/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  include_file=/etc/dpkg/dpkg.cfg.d/zz-kelmotra-package-test
  step "dpkg on this machine excludes /usr/share/man ($(grep -lsE '^[[:space:]]*path-exclude[[:space:]=]+/usr/share/man' /etc/dpkg/dpkg.cfg.d/* | tr '\n' ' '))"
  step "  letting /usr/share/man/man1/kelmotra_run.1.gz through for this test via $include_file"
  step "  (on such a machine an operator gets the page only after removing that line or adding the same path-include)"
  printf 'path-include=/usr/share/man/man1/kelmotra_run.1.gz\n' >"$include_file"
fi

before="$(mktemp)"
tmp="$(mktemp -d)"
dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort >"$before"
installed=0

cleanup() {
  local status=$?
  set +e
  trap - ERR
  if [ "$installed" -eq 1 ]; then
    step "removing the package and what its installation pulled in"
    apt-get purge -y -qq kelmotra >"$tmp/purge.log" 2>&1 ||
      { cat "$tmp/purge.log" >&2; printf 'package-test: FAIL: apt-get purge kelmotra failed\n' >&2; status=1; }
    local added
    added="$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort |
             comm -13 "$before" -)"
    if [ -n "$added" ]; then
      # sudo's own removal script refuses on a host whose root has no password,
      # to keep the operator from locking himself out; this sudo came with the
      # test, so the host had none before.
      # shellcheck disable=SC2086
      SUDO_FORCE_REMOVE=yes apt-get purge -y -qq $added >"$tmp/purge.log" 2>&1 ||
        { cat "$tmp/purge.log" >&2; printf 'package-test: FAIL: apt-get purge %s failed\n' "${added//$'\n'/ }" >&2; status=1; }
    fi
    if [ -e /usr/bin/kelmotra_run ] || [ -e /etc/kelmotra ]; then
      printf 'package-test: FAIL: /usr/bin/kelmotra_run or /etc/kelmotra is still there after the purge\n' >&2
      status=1
    fi
  fi
  [ -z "$include_file" ] || rm -f "$include_file"
  rm -rf "$tmp" "$before"
  if [ "$status" -eq 0 ]; then step "PASS"; fi
  exit "$status"
}
trap cleanup EXIT

# --- Build ------------------------------------------------------------------
step "building the package in $build"
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release \
  -DKELMOTRA_BUILD_TESTS=OFF -DKELMOTRA_BUILD_BENCH=OFF >/dev/null || fail "cmake configure failed"
cmake --build "$build" >/dev/null || fail "build failed"
rm -f "$build"/kelmotra_*.deb
(cd "$build" && cpack -G DEB >/dev/null) || fail "cpack -G DEB failed"

debs=("$build"/kelmotra_*.deb)
{ [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "expected one kelmotra_*.deb in $build, found: ${debs[*]}"
deb="${debs[0]}"
version="$(dpkg-deb -f "$deb" Version)"
arch="$(dpkg-deb -f "$deb" Architecture)"
[ "$(basename "$deb")" = "kelmotra_${version}_${arch}.deb" ] ||
  fail "package file $(basename "$deb") is not named kelmotra_${version}_${arch}.deb"
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "package architecture $arch is not this machine's"
step "built $(basename "$deb")"
# Tests and benchmark off: neither the tests nor the test-host tool are built.
for tool in kelmotra_tests make_test_host; do
  if [ -e "$build/$tool" ] || [ -e "$build/tests/$tool" ]; then
    fail "the package build (tests off) built $tool"
  fi
done

# --- Install ----------------------------------------------------------------
step "installing with apt-get"
installed=1
apt-get update -qq || fail "apt-get update failed"
apt-get install -y -qq "$deb" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt-get install $deb failed"; }
# The two steps left to the administrator, said by the postinst (apt's log may
# end its lines with a carriage return).
tr -d '\r' <"$tmp/apt.log" >"$tmp/apt-lines.log"
grep -q '^kelmotra: set the archive password (zip_password) .* /etc/kelmotra/kelmotra.toml$' "$tmp/apt-lines.log" ||
  { cat "$tmp/apt.log" >&2; fail "the installation did not say to set the password in the settings file"; }
grep -q '^kelmotra: .*systemctl enable --now kelmotra.timer$' "$tmp/apt-lines.log" ||
  { cat "$tmp/apt.log" >&2; fail "the installation did not say to enable the timer"; }

# --- What the package installed ---------------------------------------------
[ "$(command -v kelmotra_run)" = /usr/bin/kelmotra_run ] || fail "kelmotra_run is not /usr/bin/kelmotra_run on PATH"
got="$(kelmotra_run --version)" || fail "kelmotra_run --version exited non-zero"
[ "$got" = "kelmotra_run $version" ] || fail "kelmotra_run --version printed '$got', expected 'kelmotra_run $version'"
step "kelmotra_run --version: $got"

page="$(man -w kelmotra_run 2>/dev/null)" || fail "man -w kelmotra_run finds no page"
[ "$page" = /usr/share/man/man1/kelmotra_run.1.gz ] || fail "man -w kelmotra_run gave '$page'"
rendered="$(MANPAGER=cat MANWIDTH=80 man kelmotra_run 2>"$tmp/man.err")" || fail "man kelmotra_run failed to render"
for heading in SYNOPSIS "PERIOD SYNTAX" "SETTINGS FILE" FILES "EXIT STATUS" SECURITY "COLLECTD PLUGINS"; do
  grep -q "^$heading" <<<"$rendered" || fail "the manual page has no section $heading"
done
[ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err" >&2; fail "man kelmotra_run printed warnings"; }
step "man -w kelmotra_run: $page"

for doc in copyright changelog.gz; do
  [ -s "/usr/share/doc/kelmotra/$doc" ] || fail "/usr/share/doc/kelmotra/$doc was not installed"
done
zcat /usr/share/doc/kelmotra/changelog.gz | head -n1 | grep -q "^kelmotra ($version)" ||
  fail "the changelog's first entry is not version $version"
step "/usr/share/doc/kelmotra: copyright and changelog.gz"

logo=/usr/share/kelmotra/logo.png
[ "$(head -c 8 "$logo" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$logo is not a PNG"
grep -qx "logo_path = \"$logo\"" /etc/kelmotra/kelmotra.toml || fail "the installed settings do not name $logo"
step "$logo: installed and named by the settings"

snippet=/usr/share/doc/kelmotra/examples/collectd-kelmotra.conf
[ -f "$snippet" ] || fail "$snippet was not installed"
step "$snippet: installed"

settings=/etc/kelmotra/kelmotra.toml
[ -f "$settings" ] || fail "$settings was not installed"
mode="$(stat -c '%a %U %G' "$settings")"
[ "$mode" = "600 root root" ] || fail "$settings has mode/owner '$mode', expected '600 root root'"
dpkg-query -W -f='${Conffiles}\n' kelmotra | grep -q " $settings " ||
  fail "$settings is not registered as a configuration file of the package"
step "$settings: mode 600, root:root, a configuration file"

for unit in kelmotra.service kelmotra.timer; do
  [ -f "/usr/lib/systemd/system/$unit" ] || fail "/usr/lib/systemd/system/$unit was not installed"
done
[ ! -e /etc/systemd/system/timers.target.wants/kelmotra.timer ] || fail "the package enabled kelmotra.timer"
if command -v systemd-analyze >/dev/null; then
  SYSTEMD_LOG_LEVEL=notice systemd-analyze verify /usr/lib/systemd/system/kelmotra.service \
    /usr/lib/systemd/system/kelmotra.timer >"$tmp/verify.log" 2>&1 ||
    { cat "$tmp/verify.log" >&2; fail "systemd-analyze verify rejects the units"; }
fi
grep -qx 'ExecStart=/usr/bin/kelmotra_run 1d' /usr/lib/systemd/system/kelmotra.service ||
  fail "kelmotra.service does not run '/usr/bin/kelmotra_run 1d'"
step "systemd units installed, timer not enabled"

# Every shared library the program loads directly comes from a package that
# the package depends on, so that apt-get brings it on a fresh machine.
depends="$(dpkg-query -W -f='${Depends}' kelmotra)"
# Whether Depends names the package $1 (alone, with a version, or in an alternative).
depends_on() {
  awk -v want="$1" 'BEGIN { RS = "[,|]" } $1 == want { found = 1 } END { exit !found }' <<<"$depends"
}
while read -r soname; do
  path="$(ldd /usr/bin/kelmotra_run | awk -v n="$soname" '$1 == n { print $3 }')"
  [ -n "$path" ] || fail "ldd cannot resolve $soname"
  owner="$( (dpkg-query -S "$(readlink -f "$path")" || dpkg-query -S "$path") 2>/dev/null |
            awk -F: 'NR == 1 { print $1 }')" || true
  [ -n "$owner" ] || fail "no package owns $path ($soname)"
  depends_on "$owner" || fail "$soname comes from $owner, which Depends does not name: $depends"
done < <(readelf -d /usr/bin/kelmotra_run | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
depends_on fonts-wqy-microhei || fail "Depends does not name fonts-wqy-microhei"
# `last` is util-linux's up to 2.39 (Debian 12) and wtmpdb's from Debian 13 on.
grep -q 'wtmpdb | util-linux (<< 2.40)' <<<"$depends" || fail "Depends does not name 'wtmpdb | util-linux (<< 2.40)'"
command -v last >/dev/null || fail "the installation brought no last"
# Every package named once, and each group of alternatives installable on this
# release (the package is built on the release it is installed on).
dupes="$(tr ',' '\n' <<<"$depends" | tr '|' '\n' | awk '{ print $1 }' | sort | uniq -d)"
[ -z "$dupes" ] || fail "Depends names ${dupes//$'\n'/ } more than once: $depends"
while read -r group; do
  ok=0
  IFS='|' read -ra alternatives <<<"$group"
  for alternative in "${alternatives[@]}"; do
    name="$(awk '{ print $1 }' <<<"$alternative")"
    name="${name%%:*}"
    candidate="$(apt-cache policy "$name" 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')"
    if [ -n "$candidate" ] && [ "$candidate" != "(none)" ]; then ok=1; fi
  done
  [ "$ok" -eq 1 ] || fail "no alternative of the dependency '$group' can be installed on this release"
done < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//; /^$/d')
! depends_on wkhtmltopdf || fail "Depends names wkhtmltopdf, which the program no longer needs"
# Recommends names only what this release has (Debian 12 has no libpam-wtmpdb).
recommends="$(dpkg-query -W -f='${Recommends}' kelmotra)"
# shellcheck disable=SC2020  # each comma and bar becomes a line break
while read -r name; do
  candidate="$(apt-cache policy "$name" 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')"
  if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
    fail "Recommends names $name, which this release does not have: $recommends"
  fi
done < <(tr ',|' '\n\n' <<<"$recommends" | awk 'NF { print $1 }')
step "Recommends: $recommends"
dpkg-query -W -f='${Suggests}' kelmotra | grep -qw wkhtmltopdf ||
  fail "Suggests does not name wkhtmltopdf (the pdf_converter = \"wkhtmltopdf\" path)"
step "Depends: $depends"

# --- Runs of the installed program -------------------------------------------
# The installed settings hold a placeholder password: a run must stop at once.
work_default=/opt/Corvanel/kelmotra
default_existed=0
[ ! -e "$work_default" ] || default_existed=1
status=0
env -u KELMOTRA_CONFIG kelmotra_run 1d >"$tmp/placeholder.out" 2>"$tmp/placeholder.err" || status=$?
[ "$status" -eq 1 ] || { cat "$tmp/placeholder.err" >&2; fail "a run with the installed placeholder settings exited $status, expected 1"; }
grep -q 'zip_password' "$tmp/placeholder.err" ||
  { cat "$tmp/placeholder.err" >&2; fail "the placeholder run's message does not name zip_password"; }
if [ "$default_existed" -eq 0 ] && [ -e "$work_default" ]; then
  fail "the placeholder run created $work_default"
fi
step "placeholder settings refused: $(head -n1 "$tmp/placeholder.err")"

# A run on test settings of its own: work folder and collectd data in $tmp.
password=73914
mkdir -p "$tmp/data/$(hostname)"
cat >"$tmp/kelmotra.toml" <<EOF
zip_password = "$password"
work_path = "$tmp/work"
data_directory = "$tmp/data"

[company_info]
name = "Package Test Company"
address = "Test Street 1"
contact = "+00 000 0000"
email = "test@example.com"
EOF
chmod 600 "$tmp/kelmotra.toml"
status=0
KELMOTRA_CONFIG="$tmp/kelmotra.toml" kelmotra_run 1d >"$tmp/run.out" 2>"$tmp/run.err" || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 20 "$tmp/run.err" >&2
  fail "the installed program exited $status on the test settings"
fi
grep -qx 'Generating report for duration: 1d (24 hours)' "$tmp/run.out" || fail "the run printed no start line"
if grep -q "$password" "$tmp/run.out" "$tmp/run.err"; then fail "the archive password appears in the run's output"; fi

if [ -f "$tmp/work/kelmotra.zip" ]; then
  left="$(cd "$tmp/work" && find . -mindepth 1 | sort | tr '\n' ' ')"
  [ "$left" = "./.kelmotra-work-folder ./images ./kelmotra.zip " ] || fail "after the run the work folder holds '$left', expected the marker, the archive and images/"
  if command -v unzip >/dev/null; then
    members="$(unzip -Z1 "$tmp/work/kelmotra.zip")" || fail "unzip cannot list kelmotra.zip"
    grep -q 'REPORT.md.pdf$' <<<"$members" || fail "kelmotra.zip holds no REPORT.md.pdf"
  fi
  step "run: exit 0, the work folder holds kelmotra.zip and the empty images/ folder"
elif [ -s "$tmp/work/REPORT.md.pdf" ]; then
  step "run: exit 0, REPORT.md.pdf written (no kelmotra.zip: this build writes no archive yet)"
else
  fail "the run exited 0 but left neither kelmotra.zip nor REPORT.md.pdf in $tmp/work"
fi

# --- A run under the service's hardening ---------------------------------------
# Where systemd runs the machine: the same run as a transient service with every
# property of kelmotra.service's [Service] section but its ExecStart, writing
# below the folder the unit may write to (private /tmp hides $tmp from it).
unit=/usr/lib/systemd/system/kelmotra.service
if [ -d /run/systemd/system ] && command -v systemd-run >/dev/null; then
  properties=()
  while IFS= read -r line; do
    case "$line" in ''|'#'*|'['*|Type=*|ExecStart=*) ;; *) properties+=(-p "$line") ;; esac
  done < <(sed -n '/^\[Service\]/,/^\[/p' "$unit")
  parent="$(sed -n 's/^ReadWritePaths=-\{0,1\}//p' "$unit")"
  unit_tmp="$(mktemp -d "$parent/.package-test.XXXXXX")"
  mkdir -p "$unit_tmp/data/$(hostname)"
  sed "s|$tmp/work|$unit_tmp/work|; s|$tmp/data|$unit_tmp/data|" "$tmp/kelmotra.toml" >"$unit_tmp/kelmotra.toml"
  chmod 600 "$unit_tmp/kelmotra.toml"
  status=0
  systemd-run --wait --pipe --quiet --collect "${properties[@]}" -E KELMOTRA_CONFIG="$unit_tmp/kelmotra.toml" \
    /usr/bin/kelmotra_run 1d </dev/null >"$tmp/unit.out" 2>&1 || status=$?
  made=0
  [ -f "$unit_tmp/work/kelmotra.zip" ] && made=1
  rm -rf --one-file-system "$unit_tmp"
  [ "$status" -eq 0 ] || { tail -n 20 "$tmp/unit.out" >&2; fail "the run under the service's properties exited $status"; }
  [ "$made" -eq 1 ] || fail "the run under the service's properties made no kelmotra.zip"
  step "a run under kelmotra.service's properties (systemd-run) made its archive"
else
  step "systemd is not running here: the run under the service's properties is not tried"
fi

# --- The settings file survives a reinstallation -----------------------------
printf '# kept by the operator\n' >>"$settings"
chmod 640 "$settings"
dpkg -i "$deb" </dev/null >"$tmp/reinstall.log" 2>&1 || { cat "$tmp/reinstall.log" >&2; fail "reinstalling the package failed"; }
grep -qx '# kept by the operator' "$settings" || fail "reinstalling the package replaced the operator's $settings"
[ "$(stat -c '%a' "$settings")" = 640 ] || fail "reinstalling the package changed the mode of $settings"
step "reinstallation keeps the operator's $settings"
