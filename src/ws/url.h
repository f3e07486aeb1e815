#pragma once
// A small absolute-URL parser, enough for dialing ws:// and wss:// URLs. It
// follows the rules (and error texts) of Go's net/url, which the server side
// and the configuration files were written against: the scheme is lowercased,
// the host keeps its optional port and IPv6 brackets, the path is unescaped
// and its escaped form is kept for the request line.

#include <string>
#include <string_view>

#include "base/error.h"

namespace ws {

struct Url {
  std::string scheme;     // lowercased; empty when the text has none
  std::string opaque;     // "ws:foo" style text after the scheme, without "//"
  std::string user;       // unescaped user information, if any
  std::string host;       // host or host:port, IPv6 in brackets, unescaped
  std::string path;       // unescaped
  std::string raw_path;   // the path as written, when it differs from the default escaping
  std::string raw_query;  // without the "?"
  bool force_query = false;  // text ended in a lone "?"
  std::string fragment;

  // The host without port and without IPv6 brackets.
  std::string Hostname() const;
  // The port digits after the host, or empty.
  std::string Port() const;
  // Escaped path ("/" if empty) plus "?" and the query if there is one.
  std::string RequestUri() const;
  std::string EscapedPath() const;
};

// Parses `raw`. Errors read like Go's: `parse "<url>": <reason>`.
base::Result<Url> ParseUrl(std::string_view raw);

}  // namespace ws
