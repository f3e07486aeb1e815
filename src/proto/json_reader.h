#pragma once
// Reads one JSON object into a set of typed fields, with the rules the server
// side's decoder follows (so a message means the same on both ends):
//
// - The whole text must be valid JSON, else nothing is filled and an error is
//   returned. A byte-order mark is not skipped; nesting deeper than 10000
//   levels is invalid.
// - Each member goes to the field whose key equals its key, or failing that,
//   equals it without regard to letter case (Unicode simple folding, so the
//   Kelvin sign matches "k" and the long s matches "s"). When several members
//   go to one field, the last one in the text wins. Unknown members are
//   ignored; a missing member leaves its field as it was.
// - null leaves a field as it was, without error; so does a top-level null.
// - A member of the wrong type (also a number that is not an integer in
//   int64's range, such as 1.5, 1e3 or 2^63) leaves its field as it was while
//   the others are still filled, and the call returns an error. A top-level
//   value that is not an object is such an error too.
// - Bytes that are not valid UTF-8 inside strings become U+FFFD, and so do
//   \u escapes of unpaired surrogates.
//
// Fields are filled in place: decoding two texts into one record keeps what
// the first gave where the second says nothing.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace proto {

struct JsonField {
  std::string_view key;  // ASCII
  std::variant<std::string*, std::int64_t*, bool*> target;
};

// An empty Error means the whole object was valid and every member had the
// right type.
base::Error DecodeJsonObject(std::string_view text, std::span<const JsonField> fields);

}  // namespace proto
