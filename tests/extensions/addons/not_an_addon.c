// SPDX-License-Identifier: GPL-3.0-or-later
/* A shared library that is no add-on: it exports none of the entry points. */
__attribute__((visibility("default"))) int Something_Else(void) { return 42; }
