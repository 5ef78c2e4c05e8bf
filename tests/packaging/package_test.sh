#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks what a user gets from it: the four
# programs, the menu entries and icons, AppStream data, manual pages and bash completion, and
# that the packaged brisa-cli tells the project's version.
# usage: package_test.sh BUILD_DIR
set -uo pipefail
build=$1
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
command -v cpack >/dev/null || skip "cpack is not installed"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack did not build the package"; }
deb="$work/out/brisa_${version}_amd64.deb"
[ -f "$deb" ] || { ls -l "$work/out"; fail "no $deb"; }

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/files"
expected=(
  /usr/bin/brisa-configurator /usr/bin/brisa-monitor /usr/bin/brisa-cli /usr/bin/brisa-gateway-sim
  /usr/share/applications/example.vantor.BrisaConfigurator.desktop
  /usr/share/applications/example.vantor.BrisaMonitor.desktop
  /usr/share/metainfo/example.vantor.BrisaConfigurator.metainfo.xml
  /usr/share/icons/hicolor/48x48/apps/brisa-configurator.png
  /usr/share/icons/hicolor/128x128/apps/brisa-configurator.png
  /usr/share/icons/hicolor/scalable/apps/brisa-configurator.svg
  /usr/share/icons/hicolor/48x48/apps/brisa-monitor.png
  /usr/share/icons/hicolor/128x128/apps/brisa-monitor.png
  /usr/share/icons/hicolor/scalable/apps/brisa-monitor.svg
  /usr/share/man/man1/brisa-cli.1.gz /usr/share/man/man1/brisa-gateway-sim.1.gz
  /usr/share/man/man1/brisa-configurator.1.gz /usr/share/man/man1/brisa-monitor.1.gz
  /usr/share/bash-completion/completions/brisa-cli
  /usr/share/doc/brisa/copyright /usr/share/doc/brisa/changelog.gz
  /usr/share/doc/brisa/examples/demo-site.json
)
missing=0
for f in "${expected[@]}"; do
  grep -qx -- "$f" "$work/files" || { echo "missing from the package: $f"; missing=1; }
done
[ "$missing" -eq 0 ] || fail "the package lacks files"
if grep -E '/(test_|bench_|brisa-screenshots)' "$work/files"; then
  fail "tests, benchmarks or tools were packaged"
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -q 'libqt6core6' <<<"$depends" || fail "the dependencies were not computed from the libraries"

root="$work/root"
dpkg-deb -x "$deb" "$root"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop-file-validate"
else
  echo "desktop-file-validate missing: not checked"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root"/usr/share/metainfo/*.xml || fail "appstreamcli validate"
else
  echo "appstreamcli missing: not checked"
fi

for program in brisa-cli brisa-gateway-sim brisa-configurator brisa-monitor; do
  said=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$said" = "$program $version" ] || fail "$program --version said '$said', not '$program $version'"
done

# Read whole first: grep -q stops early, and zcat's broken pipe would fail the pipeline.
page=$(zcat "$root/usr/share/man/man1/brisa-cli.1.gz")
grep -q '^\.TH BRISA-CLI' <<<"$page" || fail "brisa-cli.1 is no manual page"
grep -q 'gear show' <<<"$page" || fail "brisa-cli.1 lacks the commands"
bash -n "$root/usr/share/bash-completion/completions/brisa-cli" || fail "the completion script does not parse"

# The completion offers the installed program's commands and a command's options.
words=$(PATH="$root/usr/bin:$PATH" bash -c '
  source "$1"
  COMP_WORDS=(brisa-cli ge); COMP_CWORD=1; _brisa_cli; echo "${COMPREPLY[*]}"
  COMP_WORDS=(brisa-cli gear ""); COMP_CWORD=2; _brisa_cli; echo "${COMPREPLY[*]}"
  COMP_WORDS=(brisa-cli gear show --j); COMP_CWORD=3; _brisa_cli; echo "${COMPREPLY[*]}"
' _ "$root/usr/share/bash-completion/completions/brisa-cli")
echo "completion: $words"
grep -qw gear <<<"$(sed -n 1p <<<"$words")" || fail "no command completion"
grep -qw apply-all <<<"$(sed -n 2p <<<"$words")" || fail "no sub-command completion"
grep -qw -- --json <<<"$(sed -n 3p <<<"$words")" || fail "no option completion"
echo "package $deb checked"
