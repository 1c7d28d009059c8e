#include "file_scan.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "golang/ast.h"
#include "golang/parser.h"

namespace tolvik {
namespace {

// The callee table: the Function recorded for a callee text, or "" when it is not a translation
// function. I is an intent lookup just like C, so it is recorded as "C".
std::string_view translationKind(std::string_view callee) {
  if (callee == "T" || callee == "_" || callee == "i18n.T" || callee == "i18n._") return "T";
  if (callee == "C" || callee == "I" || callee == "i18n.C" || callee == "i18n.I") return "C";
  return "";
}

}  // namespace

std::string getFuncName(const golang::CallExpr& call) {
  if (const auto* id = golang::as<golang::Ident>(call.fun)) return std::string(id->name);
  if (const auto* sel = golang::as<golang::SelectorExpr>(call.fun)) {
    if (const auto* x = golang::as<golang::Ident>(sel->x)) {
      std::string name;
      name.reserve(x->name.size() + 1 + sel->sel->name.size());
      name += x->name;
      name += '.';
      name += sel->sel->name;
      return name;
    }
  }
  return "";
}

std::string extractStringArg(const golang::CallExpr& call, size_t index) {
  if (call.args.size() < index + 1) return "";
  const auto* lit = golang::as<golang::BasicLit>(call.args[static_cast<uint32_t>(index)]);
  if (lit == nullptr || lit->tok != golang::Tok::String) return "";
  const std::string_view text = lit->text;
  if (text.size() < 2) return "";
  const std::string_view inner = text.substr(1, text.size() - 2);
  if (text.front() != '`') return std::string(inner);
  // A raw literal keeps its line breaks but, as Go itself reads it, not their carriage returns.
  std::string key;
  key.reserve(inner.size());
  for (char c : inner) {
    if (c != '\r') key += c;
  }
  return key;
}

namespace {

// translationKind(getFuncName(call)), without building the callee's text for every call.
std::string_view calleeKind(const golang::CallExpr& call) {
  if (const auto* id = golang::as<golang::Ident>(call.fun)) return translationKind(id->name);
  if (const auto* sel = golang::as<golang::SelectorExpr>(call.fun)) {
    const auto* x = golang::as<golang::Ident>(sel->x);
    if (x == nullptr || x->name != "i18n") return "";
    const std::string_view name = sel->sel->name;
    return name.size() == 1 ? translationKind(name) : "";
  }
  return "";
}

// The usage a call gives, if any.
void addUsage(const golang::LineTable& positions, const std::string& filename, const golang::CallExpr& call,
              std::vector<KeyUsage>& usages) {
  const std::string_view kind = calleeKind(call);
  if (kind.empty()) return;
  std::string key = extractStringArg(call, 0);
  if (key.empty()) return;
  usages.push_back(KeyUsage{std::move(key), filename, positions.line(call.fun->offset), std::string(kind)});
}

}  // namespace

std::vector<KeyUsage> scanFile(const golang::LineTable& positions, const std::string& filename,
                               const golang::File& tree) {
  std::vector<KeyUsage> usages;
  golang::forEachNode(&tree, [&](const golang::Node* n) {
    if (const auto* call = golang::as<golang::CallExpr>(n)) addUsage(positions, filename, *call, usages);
  });
  return usages;
}

std::vector<KeyUsage> scanFile(const golang::ParsedFile& parsed, const std::string& filename) {
  std::vector<KeyUsage> usages;
  for (const golang::CallExpr* call : parsed.callsInOrder()) addUsage(parsed.lines(), filename, *call, usages);
  return usages;
}

namespace {

// Records the usages of each declaration's calls as the parser hands them over.
class UsageSink final : public golang::CallSink {
 public:
  UsageSink(const std::string& filename, std::vector<KeyUsage>& usages) : filename_(filename), usages_(usages) {}
  void declaration(const golang::LineTable& lines, const std::vector<const golang::CallExpr*>& calls) override {
    for (const golang::CallExpr* call : calls) addUsage(lines, filename_, *call, usages_);
  }
  void restart() override { usages_.clear(); }

 private:
  const std::string& filename_;
  std::vector<KeyUsage>& usages_;
};

}  // namespace

Result<std::string> scanSource(const std::string& filename, std::string source, std::vector<KeyUsage>& usages) {
  usages.clear();
  UsageSink sink(filename, usages);
  Result<golang::ParsedFile> parsed = golang::parseFileCalls(filename, std::move(source), sink);
  if (!parsed) {
    usages.clear();
    return std::unexpected(std::move(parsed.error()));
  }
  return std::string(parsed->packageName());
}

}  // namespace tolvik
