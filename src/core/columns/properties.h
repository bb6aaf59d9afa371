// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a file's properties from its stored body, for every front end (the
// file list's property columns, the preview's property table, the search by
// property, `tessary-cli props`, the web view and the add-ons): the
// property text of a text body, or of a picture body that carries one (the
// film and photo converters store a JPEG with the lines in a comment
// segment); its lines as name and value; and the numbers and dates the
// values stand for, so that they sort and compare as numbers and dates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::catalogue {
class Body_Store;
}

namespace tessary::columns {

// The value of a property in a text body: find the name followed by a blank;
// the value is the rest of that line after its first ":" (the whole rest when
// it has none), trimmed. Empty when the name does not occur. A line that
// starts with the name and has only blanks up to its ":" is taken first, so
// a longer name beginning with this one ("Album artist" for "Album") or the
// name inside an earlier value ("Title : Best Artist") is not mistaken for
// it.
std::string Find_Property(std::string_view body, std::string_view name);

// The property text of body `body` of an open store: the text of a text
// body (its first `max_text_bytes`: the properties come first, and a copied
// file's body can be large), the property segment of a picture body;
// nothing when it has none.
std::optional<std::string> Read_Property_Text(const catalogue::Body_Store& store,
                                              std::int32_t body,
                                              std::size_t max_text_bytes = static_cast<std::size_t>(-1));
// The same for a body's bytes and its stored extension ("" or "txt": text).
std::optional<std::string> Property_Text_Of(std::string_view bytes, std::string_view extension);

struct Property {
  std::string name;
  std::string value;
};
// The property lines of a text: every line "name : value" (the name
// trimmed; lines without " : " are not properties). A text body's own text
// after its properties (a PDF's pages) is left out: the list ends at the
// first empty line after at least one property.
std::vector<Property> Parse_Properties(std::string_view text);
// The text after the property lines (a PDF's pages), from the line after
// the empty line that ends them; "" when nothing but blanks follows or the
// text has no property lines.
std::string_view Text_After_Properties(std::string_view text);

// The main properties of a file for a short summary (the quick-info
// panel): of the text's properties, at most `max` of those that say most
// about a photo, a song, a film or a document, in that order of weight:
// date taken, camera, dimensions, artist, title, album, duration,
// resolution, video codec, pages, author.
std::vector<Property> Main_Properties(std::string_view text, std::size_t max = 6);

// A value as shown: control characters and bytes that are not UTF-8
// escaped ("\n", "\x07"), so a stored text can never break a line of a
// table, a terminal or a page.
std::string Shown_Value(std::string_view value);

// The number a value stands for: "0:03:25 (205 seconds)" gives 205,
// "1920 x 1080" the pixel count 2073600, "1/250 s" 0.004, "f/2.8" 2.8,
// "5/12" (a track of a set) 5, "128 kbps" 128, "-12.5" -12.5; nothing
// when the value does not start with a number.
std::optional<double> Property_Number(std::string_view value);

// The moment a value names, as a number that orders like the moment:
// yyyymmddhhmmss from "2019-06-01 14:30:05", "2019:06:01 14:30:05" (EXIF),
// "2019-06-01", "2019-06" or "2019" (the missing parts taken as the
// smallest). Nothing when the value is no date.
std::optional<std::int64_t> Property_Date(std::string_view value);

// A text that sorts as the value's number (numbers == true) or date does,
// for lists that sort by text: "" when the value has none (so those come
// first), else "1" and a fixed-width key.
std::string Property_Sort_Text(std::string_view value, bool numbers);

}  // namespace tessary::columns
