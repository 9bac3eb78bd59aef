#pragma once

#include <string_view>

#include "shell/context.h"

// How plug-ins apply the scopes the permission table hands them. An address is
// admitted when it matches an allow entry of the command scope or of the
// plug-in's global scope, and no deny entry of either. Entries are objects with
// a "url" key or bare texts; with no scope at all nothing is admitted.
namespace shell {

// URL patterns read component by component ("https://**", "http://localhost:*"):
// - scheme: exact, ASCII case ignored;
// - host: "*" runs of any characters inside it, ASCII case ignored; a host of
//   "**" matches every host together with every port;
// - port: "*" matches any port; a pattern without one admits only the scheme's
//   default port;
// - path, query, fragment: globs where "*" is any run of characters; left out
//   (or a path of "/" alone) they match anything.
// The URL is parsed the way the network stack parses it (GLib's URI parser), so
// the host compared here is the host the request would go to. A URL that does
// not parse, or has no host, matches nothing.
[[nodiscard]] bool url_pattern_matches(std::string_view pattern, std::string_view url);
[[nodiscard]] bool url_scope_allows(const Scope* command, const Scope* global, std::string_view url);

// Whole-address globs ("mailto:*"): "*" stands for any run of characters,
// everything else must be equal.
[[nodiscard]] bool glob_matches(std::string_view pattern, std::string_view text);
[[nodiscard]] bool address_scope_allows(const Scope* command, const Scope* global, std::string_view address);

}  // namespace shell
