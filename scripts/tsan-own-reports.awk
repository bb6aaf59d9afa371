# SPDX-License-Identifier: GPL-3.0-or-later
# Counts the ThreadSanitizer reports in which an access is made by the
# program's own code: the first frame of an access's stack outside the
# sanitizer's runtime lies in src/ or tests/. Reports whose accesses are all
# inside Qt (a library built without the sanitizer, whose own locks it cannot
# see) are counted apart.
/^WARNING: ThreadSanitizer/ { if (in_report) finish(); in_report = 1; ours = 0; want = 0; text = ""; }
in_report { text = text $0 "\n" }
in_report && /^  (Write|Read|Previous write|Previous read|Atomic)/ { want = 1; next }
in_report && want && /^ +#[0-9]+ / {
  if ($0 ~ /libtsan/) next
  if ($0 ~ /\.\.\/(src|tests)\//) ours = 1
  want = 0
}
/^SUMMARY: ThreadSanitizer/ { if (in_report) finish(); }
function finish() {
  in_report = 0
  if (ours) { own++; printf "%s", text } else { theirs++ }
}
END {
  if (in_report) finish()
  printf "ThreadSanitizer: %d report(s) in this program's code, %d inside Qt only\n", own, theirs
  exit own > 0 ? 1 : 0
}
