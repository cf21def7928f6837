#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a temporary folder and
# checks what a person installing it gets: the files, both programs running from there,
# a valid desktop entry and metainfo, manual pages that render without warnings, a
# package lintian finds no error in, and the Actual Budget ledger working with no Node.
# Usage: package_test.sh BUILD_DIR VERSION ACTUAL_SAMPLE_SERVER
set -euo pipefail

build_dir=$1
version=$2
actual_sample_server=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Each step says when it starts, and the slow ones have their own time limit, so a run that
# stops names the step it stopped in.
step() { echo "== $(date +%T) $*" >&2; }

step "building the package"
timeout 420 cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" \
  >"$work/cpack.log" 2>&1 || {
  status=$?
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack ended with status $status (124: over its time limit)" >&2
  exit 1
}
deb="$work/out/brellow_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/out" >&2; echo "FAIL: no $deb" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for needed in chromium chromium-driver libqt5widgets5 libcurl4 libc6; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
app_id=io.github.brellow.brellow
for file in usr/bin/brellow usr/bin/brellow-cli \
  "usr/share/applications/$app_id.desktop" \
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
  "usr/share/metainfo/$app_id.metainfo.xml" \
  usr/share/man/man1/brellow.1.gz usr/share/man/man1/brellow-cli.1.gz \
  usr/share/bash-completion/completions/brellow usr/share/bash-completion/completions/brellow-cli \
  usr/share/brellow/samples/Items.csv usr/share/brellow/samples/Orders.csv \
  usr/share/brellow/samples/Refunds.csv \
  "usr/share/brellow/samples/Mint 1711929600 Transactions.pickle" \
  "usr/share/brellow/samples/Mint 1711929600 Categories.pickle" \
  usr/share/doc/brellow/copyright usr/share/doc/brellow/changelog.gz; do
  [ -e "$root/$file" ] || fail "missing $file"
done

# The programs write their logs under the home folder.
export HOME="$work/home"
mkdir -p "$HOME"
cli="$root/usr/bin/brellow-cli"
step "running the installed programs"
[ "$(timeout 60 "$cli" --version)" = "brellow-cli $version" ] || fail "brellow-cli --version"
[ "$(QT_QPA_PLATFORM=offscreen timeout 60 "$root/usr/bin/brellow" --version)" = "brellow $version" ] ||
  fail "brellow --version"

samples="$root/usr/share/brellow/samples"
sample_run() {
  "$1" --items_csv "$samples/Items.csv" --orders_csv "$samples/Orders.csv" \
    --refunds_csv "$samples/Refunds.csv" --pickled_epoch 1711929600 \
    --mint_pickle_location "$samples" --dry_run
}
sample_run "$cli" >"$work/installed.txt" || fail "dry run of the installed brellow-cli"
sample_run "$build_dir/src/app/brellow-cli" >"$work/built.txt"
cmp -s "$work/installed.txt" "$work/built.txt" || fail "the installed dry run differs from the built one"
grep -q "proposed updates:" "$work/installed.txt" || fail "the dry run printed no proposals"
step "the Actual Budget ledger without Node"
bash "$(dirname "$0")/installed_actual.sh" "$deb" "$cli" "$build_dir/src/app/brellow-cli" \
  "$actual_sample_server" "$samples" "$work" || fail "the Actual Budget ledger without Node"

step "desktop entry, metainfo, manual pages, completion, lintian"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "desktop entry"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "metainfo"

for page in brellow brellow-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null |
    grep -q -- "--version" || fail "man $page lists no --version"
done

bash -n "$root/usr/share/bash-completion/completions/brellow-cli" || fail "completion syntax"
completed=$(bash -c 'source "$1"; COMP_WORDS=(brellow-cli --led); COMP_CWORD=1; _brellow_cli;
  echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/brellow-cli")
[ "$completed" = "--ledger" ] || fail "completion of --led: $completed"
completed=$(bash -c 'source "$1"; COMP_WORDS=(brellow-cli --ledger y); COMP_CWORD=2; _brellow_cli;
  echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/brellow-cli")
[ "$completed" = "ynab" ] || fail "completion of --ledger y: $completed"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian found errors"; }

[ "$failures" -eq 0 ] || exit 1
echo "package $deb: all checks passed"
