/*
 * Normalises slash-separated paths purely as text, in one pass that appends elements to an output
 * string and cuts them off again on "..", which joining and taking a parent both finish with.
 */
#include "base/path.h"

namespace tolvik::path {

std::string clean(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::string out;
  out.reserve(p.size());
  if (rooted) out += '/';
  // `floor` is where ".." may no longer back up: past the root, or past leading ".." elements.
  size_t floor = out.size();
  size_t i = 0;
  const size_t n = p.size();
  while (i < n) {
    if (p[i] == '/') {
      ++i;
      continue;
    }
    size_t end = p.find('/', i);
    if (end == std::string_view::npos) end = n;
    std::string_view elem = p.substr(i, end - i);
    i = end;
    if (elem == ".") continue;
    if (elem == "..") {
      if (out.size() > floor) {
        // Remove the last element (and the "/" before it, unless that "/" is the root).
        size_t cut = out.rfind('/');
        // In "a" there is no slash, and in "/a" it lies below the floor of 1, so the cut stops at
        // the floor and leaves "" or "/".
        if (cut == std::string::npos || cut < floor) cut = floor;
        out.resize(cut);
        if (out.size() > floor && out.back() == '/') out.pop_back();
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        // A kept ".." must survive any later one: for "../.." the floor rises to 2, then to 5.
        floor = out.size();
      }
      continue;
    }
    if (out.size() > (rooted ? 1u : 0u)) out += '/';
    out += elem;
  }
  if (out.empty()) return ".";
  return out;
}

std::string join(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return clean(b);
  if (b.empty()) return clean(a);
  std::string joined;
  joined.reserve(a.size() + 1 + b.size());
  joined += a;
  joined += '/';
  joined += b;
  return clean(joined);
}

std::string parent(std::string_view p) {
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash stays in so that "/a" gives "/"; without it the empty rest would be cleaned to ".".
  return clean(p.substr(0, slash + 1));
}

}  // namespace tolvik::path
