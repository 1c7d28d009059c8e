// Checks path::clean/join/parent against an independent element-stack model and against the
// properties callers rely on: clean is idempotent and never empty, join and parent give clean
// paths, and a clean path is the join of its parent and its last element.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"

namespace {

using tolvik::path::clean;
using tolvik::path::join;
using tolvik::path::parent;

[[noreturn]] void failure(const char* what, std::string_view in, std::string_view got, std::string_view want) {
  std::fprintf(stderr, "path property violated: %s\n  input: [%.*s]\n  got:   [%.*s]\n  want:  [%.*s]\n", what,
               static_cast<int>(in.size()), in.data(), static_cast<int>(got.size()), got.data(),
               static_cast<int>(want.size()), want.data());
  std::abort();
}

void expectEq(const char* what, std::string_view in, const std::string& got, const std::string& want) {
  if (got != want) failure(what, in, got, want);
}

// The model: split on "/", keep a stack of elements.
std::string modelClean(std::string_view p) {
  const bool rooted = !p.empty() && p[0] == '/';
  std::vector<std::string_view> stack;
  size_t i = 0;
  while (i <= p.size()) {
    size_t end = p.find('/', i);
    if (end == std::string_view::npos) end = p.size();
    std::string_view e = p.substr(i, end - i);
    i = end + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!stack.empty() && stack.back() != "..") {
        stack.pop_back();
      } else if (!rooted) {
        stack.push_back(e);
      }
      continue;
    }
    stack.push_back(e);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < stack.size(); ++k) {
    if (k > 0) out += '/';
    out += stack[k];
  }
  return out.empty() ? "." : out;
}

void checkCleanShape(std::string_view in, const std::string& c) {
  if (c.empty()) failure("clean gave an empty path", in, c, ".");
  if (c.find("//") != std::string::npos) failure("clean left \"//\"", in, c, "");
  if (c.size() > 1 && c.back() == '/') failure("clean left a trailing \"/\"", in, c, "");
  if ((c[0] == '/') != (!in.empty() && in[0] == '/')) failure("clean changed rootedness", in, c, "");
  // "." only as the whole path; ".." only as a leading run of a relative path.
  bool leading = c[0] != '/';
  size_t i = c[0] == '/' ? 1 : 0;
  while (i < c.size()) {
    size_t end = c.find('/', i);
    if (end == std::string::npos) end = c.size();
    std::string_view e(c.data() + i, end - i);
    if (e == "." && c != ".") failure("clean left a \".\" element", in, c, "");
    if (e == "..") {
      if (!leading) failure("clean left a \"..\" after a name or the root", in, c, "");
    } else {
      leading = false;
    }
    i = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Two paths: the input split at its first NUL byte (NUL cannot occur in a real path).
  const size_t nul = input.find('\0');
  const std::string_view a = input.substr(0, nul);
  const std::string_view b = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  for (std::string_view p : {a, b}) {
    const std::string c = clean(p);
    expectEq("clean differs from the model", p, c, modelClean(p));
    checkCleanShape(p, c);
    expectEq("clean is not idempotent", p, clean(c), c);

    const std::string par = parent(p);
    const size_t slash = p.rfind('/');
    expectEq("parent differs from clean(up to last slash)", p, par,
             slash == std::string_view::npos ? std::string(".") : modelClean(p.substr(0, slash + 1)));
    expectEq("parent is not clean", p, clean(par), par);

    // A clean path is the join of its parent and its last element.
    const size_t cs = c.rfind('/');
    const std::string_view last = cs == std::string::npos ? std::string_view(c) : std::string_view(c).substr(cs + 1);
    expectEq("join(parent(c), base(c)) != c", p, join(parent(c), last), c);

    // Going up ends at "/" or "." after at most one step per "/" plus two.
    std::string up = c;
    size_t steps = 0;
    const size_t limit = static_cast<size_t>(std::count(c.begin(), c.end(), '/')) + 2;
    for (;;) {
      std::string next = parent(up);
      if (next == up) break;
      up = std::move(next);
      if (++steps > limit) failure("parent does not reach a fixed point", p, up, "");
    }
    if (up != "/" && up != ".") failure("parent's fixed point is neither \"/\" nor \".\"", p, up, "");
  }

  const std::string j = join(a, b);
  if (a.empty() && b.empty()) {
    expectEq("join of two empty parts", input, j, "");
  } else {
    std::string joined(a);
    if (!a.empty() && !b.empty()) joined += '/';
    joined += b;
    expectEq("join differs from clean of the joined parts", input, j, modelClean(joined));
    expectEq("join is not clean", input, clean(j), j);
  }
  return 0;
}
