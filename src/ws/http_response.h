#pragma once
// The head of an HTTP/1.1 response (status line and header fields), read from
// a BufferedReader; the body is left unread in the reader. Error texts follow
// Go's net/http and net/textproto. The head is bounded: a server that sends
// more than kMaxHeadBytes before the blank line is refused.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "ws/buffered_reader.h"

namespace ws {

inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// Header fields in the order received; names as received.
struct HeaderFields {
  std::vector<std::pair<std::string, std::string>> fields;

  // The first value of `name` (compared without regard to case), or empty.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
};

struct HttpResponse {
  std::string proto;   // "HTTP/1.1"
  std::string status;  // code and reason phrase as received: "101 Switching Protocols"
  int status_code = 0;
  HeaderFields header;
};

// Reads header lines up to and including the blank line. `budget` is the
// number of head bytes still allowed and is reduced by what is read.
base::Result<HeaderFields> ReadHeaderFields(BufferedReader& reader, std::size_t& budget);

base::Result<HttpResponse> ReadHttpResponse(BufferedReader& reader);

}  // namespace ws
