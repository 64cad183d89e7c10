#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh) as root inside a minimal
# Debian root of another release, made with debootstrap from the package archive
# that apt on this machine uses. Run as root on Debian from anywhere in the
# repository; the commit tested is the repository's HEAD.
#
#   bash scripts/test-in-root.sh [RELEASE]              # default: trixie
#   bash scripts/test-in-root.sh --base-only [RELEASE]  # only make the base, if missing
#
# The cache (KELMOTRA_ROOT_CACHE, default /var/cache/kelmotra-ci) holds a pristine
# debootstrap base per release, made once and reused by every later run, and the
# packages runs downloaded for that release (debs-RELEASE, apt's package folder in
# the copy, so a later run installs the same packages without fetching them
# again). Each run works on a fresh copy of the base,
# installs into that copy, clones the commit into it and removes it afterwards,
# on every way out: the processes whose root is the copy are ended by PID, what
# was mounted is unmounted one mount at a time, and the copy is removed only
# when nothing is mounted under it any more.
set -euo pipefail

base_only=0
if [ "${1:-}" = --base-only ]; then
  base_only=1
  shift
fi
release="${1:-trixie}"
repo="$(cd "$(dirname "$0")/.." && pwd)"
cache="${KELMOTRA_ROOT_CACHE:-/var/cache/kelmotra-ci}"
test_timeout="${KELMOTRA_ROOT_TIMEOUT:-45m}"
path_in_root=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

say() { printf 'test-in-root: %s\n' "$*"; }
die() {
  printf 'test-in-root: FAIL: %s\n' "$*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || die "run as root (debootstrap, mount and chroot need it)"
for tool in debootstrap chroot mount umount git flock; do
  command -v "$tool" >/dev/null || die "$tool is missing (apt-get install debootstrap util-linux git)"
done
case "$release" in *[!a-z0-9-]* | "") die "release name '$release' is not a Debian code name" ;; esac

# The archive that apt on this machine fetches its own release from, as apt's
# configuration gives it (sources.list or deb822 files alike).
archive_uri() {
  local own
  # shellcheck source=/dev/null
  own="$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")"
  # shellcheck disable=SC2016  # apt's own fields, not the shell's
  apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null |
    awk -v own="$own" '$1 == own { print $2; exit }'
}

# Mount points at or under $1, deepest first, as /proc/self/mountinfo lists them.
mounts_under() {
  awk -v root="$1" '$5 == root || index($5, root "/") == 1 { print length($5), $5 }' /proc/self/mountinfo |
    sort -rn | cut -d' ' -f2-
}

# Ends every process whose root directory is $1 (the tests' collectd and
# rrdcached among them), by PID: TERM first, KILL for what is left after 10 s.
end_processes_in() {
  local root="$1" signal pid link tries
  for signal in TERM KILL; do
    tries=0
    while :; do
      local pids=()
      for link in /proc/[0-9]*/root; do
        pid="${link#/proc/}"
        pid="${pid%/root}"
        [ "$(readlink "$link" 2>/dev/null)" = "$root" ] && pids+=("$pid")
      done
      [ ${#pids[@]} -gt 0 ] || return 0
      if [ "$tries" -eq 0 ]; then
        say "ending ${#pids[@]} process(es) left in $root with SIG$signal: ${pids[*]}"
        kill "-$signal" "${pids[@]}" 2>/dev/null || true
      fi
      tries=$((tries + 1))
      [ "$tries" -le 20 ] || break
      sleep 0.5
    done
  done
  return 1
}

# Unmounts what is mounted under $1 (the copy's folder, which holds root/),
# one mount at a time, deepest first, never recursively; then removes it, but
# only when /proc/self/mountinfo lists nothing under it any more.
remove_copy() {
  local copy="$1" mp left
  [ -d "$copy" ] || return 0
  end_processes_in "$copy/root" || say "some processes in $copy/root would not end"
  while read -r mp; do
    [ -n "$mp" ] || continue
    mount --make-rslave "$mp" 2>/dev/null || true
    umount "$mp" 2>/dev/null || umount -l "$mp" || say "cannot unmount $mp"
  done < <(mounts_under "$copy")
  left="$(mounts_under "$copy")"
  if [ -n "$left" ]; then
    say "not removing $copy: still mounted there: ${left//$'\n'/ }"
    return 1
  fi
  rm -rf --one-file-system "$copy"
}

mkdir -p "$cache/runs"

# Copies left by a run that was killed: their lock is free.
for lock in "$cache"/runs/*.lock; do
  [ -e "$lock" ] || continue
  # shellcheck disable=SC2094  # the lock is only held open, never read
  (
    flock -n 9 || exit 0
    say "removing the stale copy ${lock%.lock} of a run that did not finish"
    remove_copy "${lock%.lock}" && rm -f "$lock"
  ) 9<"$lock"
done

# --- The pristine base -------------------------------------------------------
base="$cache/base-$release"
exec 8>"$cache/base-$release.lock"
flock 8
if [ -e "$base/.complete" ]; then
  say "reusing the $release base made $(date -r "$base/.complete" '+%Y-%m-%d %H:%M')"
else
  uri="$(archive_uri)"
  [ -n "$uri" ] || die "apt on this machine names no archive for its own release (apt-get indextargets)"
  rm -rf --one-file-system "$base.new"
  say "making the $release base with debootstrap (minbase) from apt's archive"
  started=$SECONDS
  debootstrap --variant=minbase "$release" "$base.new" "$uri" >"$cache/debootstrap-$release.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap-$release.log" >&2; die "debootstrap $release failed"; }
  touch "$base.new/.complete"
  rm -rf --one-file-system "$base"
  mv "$base.new" "$base"
  say "base ready in $((SECONDS - started)) s"
fi
flock -u 8
exec 8>&-
if [ "$base_only" -eq 1 ]; then
  say "the $release base is ready in $base"
  exit 0
fi

# --- A fresh copy --------------------------------------------------------------
copy="$(mktemp -d "$cache/runs/$release.XXXXXX")"
exec 9>"$copy.lock"
flock -n 9 || die "cannot lock $copy.lock"
root="$copy/root"

# shellcheck disable=SC2317,SC2329  # run by the trap (0.9 and 0.11 name it differently)
finish() {
  local status=$?
  set +e
  trap - EXIT INT TERM HUP
  [ -z "${test_pid:-}" ] || kill "$test_pid" 2>/dev/null
  if remove_copy "$copy"; then
    rm -f "$copy.lock"
    say "removed the copy $copy (exit status $status)"
  else
    say "the copy $copy stays; the next run removes it"
    [ "$status" -ne 0 ] || status=1
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

say "copying the base to $root"
cp -a "$base" "$root"
rm -f "$root/.complete"

# The root is a mount point of its own, a slave of the host's mounts so that
# nothing mounted inside it propagates back; proc and sysfs are fresh instances,
# /dev is the host's /dev bound without its submounts, with a pseudo-terminal
# instance and a /dev/shm of its own.
mount --bind "$root" "$root"
mount --make-rslave "$root"
mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
mount -t sysfs -o nosuid,nodev,noexec,ro sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
mount -t tmpfs -o nosuid,nodev,mode=1777 tmpfs "$root/dev/shm"

# apt's package folder is the cache's, for one run at a time (apt locks it);
# a run that finds it taken downloads into its copy instead.
debs="$cache/debs-$release"
mkdir -p "$debs/partial"
exec 7>"$debs.lock"
if flock -n 7; then
  mount --bind "$debs" "$root/var/cache/apt/archives"
  say "apt's packages: $(find "$debs" -maxdepth 1 -name '*.deb' | wc -l) kept from earlier runs"
else
  exec 7>&-
  say "another run uses $debs; this one downloads its packages itself"
fi

# What a minimal root lacks: a host name that resolves, /etc/mtab, and apt's
# settings for the archive's dates as this machine has them. Daemons that
# packages would start at installation are refused for the whole run.
host="$(hostname)"
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' "$host" >"$root/etc/hosts"
printf '%s\n' "$host" >"$root/etc/hostname"
ln -sfn ../proc/self/mounts "$root/etc/mtab"
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
apt-config dump Acquire::Check-Valid-Until Acquire::Check-Date 2>/dev/null |
  grep -E '^Acquire::Check-(Valid-Until|Date) ' >"$root/etc/apt/apt.conf.d/99host-archive" || true
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

# A fresh clone of the commit: nothing of this machine's build folders.
commit="$(git -C "$repo" rev-parse HEAD)"
mkdir -p "$root/work"
git clone -q --no-hardlinks "$repo" "$root/work/kelmotra"
git -C "$root/work/kelmotra" -c advice.detachedHead=false checkout -q "$commit"
say "testing commit $commit in Debian $release ($root)"

# In the background and waited for, so that a signal to this script is handled
# at once (the copy's processes are then ended by finish); the lock descriptors
# stay out of the root.
started=$SECONDS
status=0
timeout --kill-after=30s "$test_timeout" chroot "$root" /usr/bin/env -i PATH="$path_in_root" HOME=/root \
  LANG=C.UTF-8 TERM=dumb CI="${CI:-}" bash -c 'cd /work/kelmotra && bash scripts/test.sh' \
  </dev/null 7>&- 8>&- 9>&- &
test_pid=$!
wait "$test_pid" || status=$?
say "the test command in Debian $release took $((SECONDS - started)) s and exited $status"
exit "$status"
