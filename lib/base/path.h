#pragma once

#include <string>
#include <string_view>

// Lexical path helpers on byte strings with "/" as separator. None of them looks at the file system.
namespace tolvik::path {

// Collapses repeated "/", drops "." elements, removes each ".." with the element before it (a
// leading ".." of a relative path stays, one after a leading "/" goes), drops a trailing "/" and
// turns an empty result into ".".
std::string clean(std::string_view p);

// The non-empty parts joined with "/", then cleaned; "" when both are empty.
std::string join(std::string_view a, std::string_view b);

// Everything up to and including the last "/", cleaned; "." when there is no "/".
std::string parent(std::string_view p);

}  // namespace tolvik::path
