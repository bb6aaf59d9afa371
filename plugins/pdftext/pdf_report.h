// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reader behind the "pdftext" converter: the document information and
// the text of the first pages of a PDF file, read with Poppler.

#include <cstddef>
#include <string>

namespace tessary::pdftext {

// The body for the PDF at `path`: property lines (title, author, subject,
// keywords, creator, producer, creation date, page count), an empty line,
// then the text of the pages in order, lines ended by CR LF, until
// `text_limit` bytes of body are reached (cut on a character boundary).
// False when Poppler cannot open the file; a locked (encrypted) document
// gives its page count and what its information dictionary shows.
bool Pdf_Report(const std::string& path, std::size_t text_limit, std::string& out);

}  // namespace tessary::pdftext
