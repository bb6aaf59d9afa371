#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix and runs what was installed from
# there: the layout, tessary-cli reading a folder through the installed import
# scheme, helper and plug-ins, the desktop program starting offscreen and
# finding its files (and answering --help and --version without a display),
# the manual pages, the bash completion, the desktop entry and AppStream data
# checked by their validators, and the MIME types of Tessary's own files as
# the desktop's own tools see them.
#
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION HAS_GUI(0|1)
set -euo pipefail
build=$1 source=$2 version=$3 gui=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/tessary-install.XXXXXX")
app_pid=""
serve_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$serve_pid" ]; then kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (scripts/setup installs $2)" >&2; exit 1; }; }
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db
need xdg-mime xdg-utils
need mimetype libfile-mimeinfo-perl
need update-mime-database shared-mime-info

# A home of our own: nothing reaches the real one.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

# --- Layout -------------------------------------------------------------
files=(
  bin/tessary-cli lib/tessary/tessary-convert
  share/tessary/tessary-convert share/tessary/Lng/English.lng share/tessary/Lng/German.lng
  share/tessary/Lng/English_startup.htm share/tessary/Is/default.tsy_is
  share/tessary/Ico/tessary.svg share/tessary/help/index.html
  share/applications/org.tessary.tessary.desktop share/icons/hicolor/scalable/apps/tessary.svg
  share/metainfo/org.tessary.tessary.metainfo.xml share/mime/packages/org.tessary.tessary.xml
  share/man/man1/tessary.1.gz share/man/man1/tessary-cli.1.gz
  share/bash-completion/completions/tessary-cli
  share/doc/tessary/copyright share/doc/tessary/changelog.gz
  share/tessary/web/tessary.css share/tessary/web/tessary.js lib/systemd/user/tessary-serve.service
)
for size in 16 22 24 32 48 64 128 256; do files+=("share/icons/hicolor/${size}x${size}/apps/tessary.png"); done
[ "$gui" = 1 ] && files+=(bin/tessary)
for f in "${files[@]}"; do [ -e "$prefix/$f" ] || fail "not installed: $f"; done
# The plug-ins live in lib/tessary/Is and are linked into the program folder.
for so in "$build"/bin/Is/*.so; do
  name=${so##*/}
  [ -f "$prefix/lib/tessary/Is/$name" ] || fail "plug-in not installed: lib/tessary/Is/$name"
  [ -L "$prefix/share/tessary/Is/$name" ] && [ -e "$prefix/share/tessary/Is/$name" ] ||
    fail "share/tessary/Is/$name is not a working link"
done
# The example add-on likewise, beside its description.
[ -f "$prefix/lib/tessary/Plugins/disk_notes.so" ] || fail "add-on not installed: lib/tessary/Plugins/disk_notes.so"
[ -L "$prefix/share/tessary/Plugins/disk_notes.so" ] && [ -e "$prefix/share/tessary/Plugins/disk_notes.so" ] ||
  fail "share/tessary/Plugins/disk_notes.so is not a working link"
[ -f "$prefix/share/tessary/Plugins/disk_notes.ini" ] || fail "not installed: share/tessary/Plugins/disk_notes.ini"
# Nothing that depends on the machine lies in share/ (links excepted).
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] && fail "machine code in share/: ${f#"$prefix"/}"
done < <(find "$prefix/share" -type f -print0)
[ -e "$prefix/share/tessary/org.tessary.tessary.desktop" ] && fail "the desktop entry was copied into share/tessary"
# The changelog is debian/changelog's.
[ "$(gzip -dc "$prefix/share/doc/tessary/changelog.gz")" = "$(cat "$source/debian/changelog")" ] ||
  fail "share/doc/tessary/changelog.gz is not debian/changelog"
# A sized icon is a PNG of its size.
if command -v file >/dev/null; then
  file "$prefix/share/icons/hicolor/48x48/apps/tessary.png" | grep -q 'PNG image data, 48 x 48' ||
    fail "48x48 icon is not a 48 x 48 PNG"
fi

# Every page and picture the user guide links to is installed.
for page in "$prefix"/share/tessary/help/*.html; do
  while IFS= read -r ref; do
    ref=${ref#*=\"}
    ref=${ref%\"}
    ref=${ref%%#*}
    case $ref in "" | *:*) continue ;; esac
    [ -e "$prefix/share/tessary/help/$ref" ] || fail "help/${page##*/} links to a missing $ref"
  done < <(grep -o '\(href\|src\)="[^"]*"' "$page")
done

# The build's own hardening (scripts/build builds with it): every program
# passes hardening-check but for control-flow protection, which Debian 12's
# C start files keep any program from carrying.
if command -v hardening-check >/dev/null; then
  programs=("$prefix/bin/tessary-cli" "$prefix/lib/tessary/tessary-convert")
  [ "$gui" = 1 ] && programs+=("$prefix/bin/tessary")
  for p in "${programs[@]}"; do
    hardening-check --quiet --nocfprotection "$p" >"$work/hardening.log" 2>&1 ||
      { cat "$work/hardening.log" >&2; fail "hardening-check ${p#"$prefix"/}"; }
  done
else
  fail "hardening-check is missing (scripts/setup installs devscripts)"
fi

# --- tessary-cli from the prefix ----------------------------------------
cli=$prefix/bin/tessary-cli
out=$("$cli" --version) || fail "tessary-cli --version failed"
[ "$out" = "tessary-cli $version" ] || fail "tessary-cli --version printed \"$out\""

# Reading a folder with the installed import scheme runs the installed helper
# and the HTML plug-in through the program folder's links.
disk=$work/disk
mkdir -p "$disk/Web"
printf '<html><head><title>t</title></head><body><p>Hello <b>installed</b> world</p></body></html>\n' >"$disk/Web/page.htm"
printf 'plain text\n' >"$disk/notes.txt"
db=$work/db
if ! "$cli" --db "$db" --yes add --name Stick --group 'Music\Rock' --import default "$disk" >"$work/add.out" 2>"$work/add.err"; then
  cat "$work/add.err" >&2
  fail "tessary-cli add --import default"
fi
body=$("$cli" --db "$db" body 1 /Web/page.htm 2>&1) || fail "no body stored for page.htm: $body"
case $body in
  *"Hello installed world"*) ;;
  *) fail "page.htm's body is not its text: \"$body\"" ;;
esac
case $body in *"<p>"*) fail "page.htm's body still holds markup: \"$body\"" ;; esac
# The language files are found: with German chosen, the refusal to add the
# same volume again carries the German text of the installed language file.
printf '[Options]\nLng_File=German.lng\nLanguage=Deutsch\n' >"$work/de.ini"
german=$(sed -n 's/^cap_Update_Disk=//p' "$prefix/share/tessary/Lng/German.lng" | tr -d '\r')
[ -n "$german" ] || fail "German.lng has no cap_Update_Disk"
if "$cli" --ini "$work/de.ini" --db "$db" add "$disk" >/dev/null 2>"$work/again.err"; then
  fail "adding the same folder again was not refused"
fi
grep -qF -- "$german" "$work/again.err" || fail "no German text from share/tessary/Lng: $(cat "$work/again.err")"
[ -f "$XDG_DATA_HOME/tessary/Is/default.tsy_is" ] || fail "the user's schemes were not seeded from share/tessary/Is"
[ -e "$XDG_DATA_HOME/tessary/Is/htmstrip.so" ] && fail "a plug-in was copied into the user's schemes"

# The web view finds its style sheet and script in share/tessary/web.
"$cli" --db "$db" serve --listen 127.0.0.1:0 >"$work/serve.url" 2>"$work/serve.err" &
serve_pid=$!
for _ in $(seq 100); do [ -s "$work/serve.url" ] && break; sleep 0.05; done
url=$(head -1 "$work/serve.url")
if [ -z "$url" ]; then
  fail "tessary-cli serve did not start: $(cat "$work/serve.err")"
else
  /usr/bin/python3 - "$url" <<'PY' || fail "tessary-cli serve from the prefix"
import sys, urllib.request
base = sys.argv[1]
for path, kind in (("static/tessary.css", "text/css"), ("static/tessary.js", "text/javascript"),
                   ("search?q=notes", "text/html")):
    with urllib.request.urlopen(base + path, timeout=10) as r:
        assert r.status == 200 and r.headers["Content-Type"].startswith(kind), (path, r.status)
        body = r.read()
        assert path != "search?q=notes" or b"notes.txt" in body, body[:200]
PY
fi
kill "$serve_pid" && wait "$serve_pid" || fail "tessary-cli serve did not stop cleanly on SIGTERM"
serve_pid=""

# --- The manual pages ---------------------------------------------------
for page in tessary tessary-cli; do
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >"$work/$page.txt") ||
    fail "man $page failed"
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
  grep -q "^NAME" "$work/$page.txt" || fail "man $page has no NAME section"
done
# Every command and every option the tool's own help names is in the page.
man_source=$source/docs/man/tessary-cli.1.scd
commands=$("$cli" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p')
[ -n "$commands" ] || fail "tessary-cli --help lists no commands"
for c in $commands; do
  grep -q "^\*$c[* ]" "$man_source" || fail "man tessary-cli does not describe the command $c"
  for o in $("$cli" "$c" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "\*$o[*=]" "$man_source" || fail "man tessary-cli does not describe $c $o"
  done
done
for o in $("$cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "\*$o[*=]" "$man_source" || fail "man tessary-cli does not describe the option $o"
done
# And in the README's table of commands.
for c in $commands; do
  grep -q "\`$c[ \`]" "$source/README.md" || fail "the README does not name the command $c"
done
grep -q "^# EXIT STATUS" "$man_source" || fail "man tessary-cli has no EXIT STATUS"
grep -q "^# EXAMPLES" "$man_source" || fail "man tessary-cli has no EXAMPLES"

# --- Bash completion ----------------------------------------------------
complete_words() {
  # complete_words WORD... : what the completion offers for the last word.
  bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _tessary_cli
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$prefix/share/bash-completion/completions/tessary-cli" "$@"
}
expect_completion() {
  local want=$1; shift
  local got
  got=$(complete_words "$@" | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$want" ] || fail "completing \"$*\": got \"$got\", want \"$want\""
}
expect_completion "search" "$cli" sea
expect_completion "--db --help --ini --json --version --yes" "$cli" --
expect_completion "--in-disk --in-group" "$cli" --db "$db" search --in-
expect_completion "1" "$cli" --db "$db" info ""
expect_completion "1" "$cli" "--db=$db" rm 1
expect_completion 'Music Music\\Rock' "$cli" --db "$db" disks --group Mu
expect_completion 'Music\\Rock' "$cli" --db "$db" search --in-group 'Music\\R'
expect_completion "rename rm" "$cli" --db "$db" group r
expect_completion "--desc --help --sort -o" "$cli" --db "$db" ls 1 -
expect_completion "1" "$cli" --db "$db" props ""
expect_completion "1" "$cli" --db "$db" cddb ""
expect_completion "1" "$cli" --db "$db" cover-info 1 ""
expect_completion "--prop" "$cli" --db "$db" search --pro
expect_completion "--damaged --help" "$cli" --db "$db" backup --
# No catalogue: nothing offered, and none made.
expect_completion "" "$cli" --db "$work/none" info ""
[ -e "$work/none" ] && fail "completing made a catalogue folder"

# --- Desktop entry and AppStream data -----------------------------------
desktop=$prefix/share/applications/org.tessary.tessary.desktop
metainfo=$prefix/share/metainfo/org.tessary.tessary.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate"
# --pedantic, and nothing at all to say.
if ! appstreamcli validate --pedantic --no-net "$metainfo" >"$work/as.log" 2>&1 ||
   ! grep -qx '✔ Validation was successful.' "$work/as.log"; then
  cat "$work/as.log" >&2
  fail "appstreamcli validate --pedantic"
fi
release_date=$(date -u -d "@$(dpkg-parsechangelog -l "$source/debian/changelog" -S Timestamp)" +%F)
grep -q "<release version=\"$version\" date=\"$release_date\"" "$metainfo" ||
  fail "the metainfo names no release $version of $release_date (debian/changelog's)"
for key in Name GenericName Comment; do
  grep -q "^$key\[de\]=." "$desktop" || fail "the desktop entry has no German $key"
done
for tag in name summary p; do
  grep -q "<$tag xml:lang=\"de\">" "$metainfo" || fail "the metainfo has no German <$tag>"
done
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "the metainfo names no licence"
grep -q '<screenshot type="default">' "$metainfo" || fail "the metainfo shows no screenshot"
grep -q '<url type="homepage">' "$metainfo" || fail "the metainfo names no home page"

# --- Tessary's own files, as the desktop sees them ----------------------
# The MIME database of the prefix, built by the desktop's own tool and read
# by xdg-mime (through File::MimeInfo's mimetype).
update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || fail "update-mime-database"
mkdir -p "$work/files"
printf '[Header]\nSign=Tessary Cataloguer Search Query v1\n' >"$work/files/search.tsy_sq"
cp "$prefix/share/tessary/Is/default.tsy_is" "$work/files/mine.tsy_is"
printf 'x' | gzip >"$work/files/backup.tsa"
printf 'Press("Add_Disk_A")\n' >"$work/files/start.tsy_macro"
declare -A want_type=([backup.tsa]=application/x-tessary-archive [search.tsy_sq]=application/x-tessary-query
                      [mine.tsy_is]=application/x-tessary-scheme [start.tsy_macro]=application/x-tessary-macro)
for f in "${!want_type[@]}"; do
  got=$(XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_CURRENT_DESKTOP=X-Generic DE=generic \
        xdg-mime query filetype "$work/files/$f" 2>&1) || true
  [ "$got" = "${want_type[$f]}" ] || fail "xdg-mime calls $f \"$got\", not ${want_type[$f]}"
done
# The desktop entry opens the three kinds the program opens.
mime_line=$(sed -n 's/^MimeType=//p' "$desktop")
for t in application/x-tessary-archive application/x-tessary-query application/x-tessary-scheme; do
  [[ ";$mime_line" == *";$t;"* ]] || fail "the desktop entry's MimeType lacks $t"
done
grep -q '^Exec=tessary %f$' "$desktop" || fail "the desktop entry does not hand the file to tessary"

# --- The desktop program from the prefix --------------------------------
if [ "$gui" = 1 ]; then
  # No display at all: --version and --help need none.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tessary" --version 2>&1) ||
    fail "tessary --version without a display: $out"
  [ "$out" = "tessary $version" ] || fail "tessary --version printed \"$out\""
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tessary" --help 2>&1) ||
    fail "tessary --help without a display: $out"
  [[ $out == "Usage: tessary "* ]] || fail "tessary --help printed \"$out\""
  # Started offscreen on a catalogue of its own, it seeds the user's
  # schemes from its program folder (share/tessary) and keeps running.
  export XDG_DATA_HOME=$work/gui-data
  QT_QPA_PLATFORM=offscreen "$prefix/bin/tessary" --db "$db" >"$work/gui.log" 2>&1 &
  app_pid=$!
  seeded=""
  for _ in $(seq 150); do
    if [ -f "$XDG_DATA_HOME/tessary/Is/default.tsy_is" ]; then seeded=1; break; fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$seeded" ] || fail "tessary did not find share/tessary/Is"
  sleep 2
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid" && status=0 || status=$?
    app_pid=""
    cat "$work/gui.log" >&2
    fail "tessary ended by itself (status $status)"
  fi
  if [ -s "$XDG_STATE_HOME/tessary/tessary_log.txt" ]; then
    cat "$XDG_STATE_HOME/tessary/tessary_log.txt" >&2
    fail "tessary logged an error"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed layout, programs, manual pages, completion and metadata are sound"
