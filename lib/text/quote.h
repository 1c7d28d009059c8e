#pragma once

#include <string>
#include <string_view>

namespace tolvik::text {

// Writes `s` between double quotes the way Go's %q does: `"` and `\` escaped, the C escapes for
// \a \b \f \n \r \t \v, \xNN for other control characters, U+007F and each byte outside valid
// UTF-8, \uNNNN / \UNNNNNNNN for other non-printable characters, printable ones as themselves.
std::string quote(std::string_view s);

}  // namespace tolvik::text
