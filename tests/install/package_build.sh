# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the package tests: Build_Packages SOURCE_DIR DEST builds the
# Debian packages from a clean copy of the source (the files git knows, or
# the whole tree outside a checkout) made in DEST/tessary, leaving the
# packages in DEST. Its log is DEST/build.log, shown when it fails.
Build_Packages() {
  local source_dir=$1 dest=$2
  mkdir -p "$dest/tessary"
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf -) | tar -xf - -C "$dest/tessary"
  else
    (cd "$source_dir" && tar --exclude='./build*' --exclude=./obj-* --exclude=./.git -cf - .) |
      tar -xf - -C "$dest/tessary"
  fi
  local jobs
  jobs=$(nproc)
  [ "$jobs" -gt 4 ] && jobs=4
  if ! (cd "$dest/tessary" && CCACHE_DISABLE=1 DEB_BUILD_OPTIONS="parallel=$jobs" \
        dpkg-buildpackage -us -uc -b) >"$dest/build.log" 2>&1; then
    tail -40 "$dest/build.log" >&2
    echo "FAIL: dpkg-buildpackage (the whole log: $dest/build.log)" >&2
    return 1
  fi
  rm -rf "$dest/tessary"
}
