/*
 * Collects the places where Go source calls a translation function with a literal key, working
 * through one file at a time. scanPackages drives it: expandPattern turns a pattern into
 * directories, scanDirectory reads and parses the files of each, and scanFile visits the syntax
 * tree, judging each call by getFuncName and extractStringArg. Results are passed up by value and
 * joined in order. The first failure returned ends the scan and discards what was gathered;
 * nothing is kept between calls.
 */
#include "scanner.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/path.h"
#include "fs/fs.h"
#include "fs/walk.h"
#include "golang/ast.h"
#include "golang/parser.h"

namespace tolvik {

namespace {

// The callee table: the Function recorded for a callee text, or "" when it is not a translation
// function. I is an intent lookup just like C, so it is recorded as "C".
std::string_view translationKind(std::string_view callee) {
  // The match is on spelling alone: neither imports nor scopes are consulted, so a local function
  // named T counts too.
  if (callee == "T" || callee == "_" || callee == "i18n.T" || callee == "i18n._") return "T";
  if (callee == "C" || callee == "I" || callee == "i18n.C" || callee == "i18n.I") return "C";
  return "";
}

// A leading dot marks a directory to skip, as with ".git", but "." itself is exempt so that a walk
// from the current directory is not cut off at its root.
bool isSkippedDirName(std::string_view name) {
  return name == "vendor" || name == "testdata" || (name.starts_with('.') && name != ".");
}

}  // namespace

// Gives "T" for T(...) and "i18n.T" for i18n.T(...). A longer chain such as a.b.T(...) gives "",
// since the left side of its selector is not a plain identifier.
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

// Strips the quotes but decodes no escapes, so "a\tb" yields four characters. An absent argument,
// a non-literal and an empty literal all give "".
std::string extractStringArg(const golang::CallExpr& call, size_t index) {
  if (call.args.size() < index + 1) return "";
  const auto* lit = golang::as<golang::BasicLit>(call.args[static_cast<uint32_t>(index)]);
  if (lit == nullptr || lit->tok != golang::Tok::String) return "";
  const std::string_view text = lit->text;
  // Keeps the subtraction below from wrapping around on a text too short to hold both quotes.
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

// The line recorded is that of the callee, even when the key stands on a later line.
std::vector<KeyUsage> scanFile(const golang::LineTable& positions, const std::string& filename,
                               const golang::File& tree) {
  std::vector<KeyUsage> usages;
  golang::forEachNode(&tree, [&](const golang::Node* n) {
    const auto* call = golang::as<golang::CallExpr>(n);
    if (call == nullptr) return;
    const std::string callee = getFuncName(*call);
    if (callee.empty()) return;
    const std::string_view kind = translationKind(callee);
    if (kind.empty()) return;
    std::string key = extractStringArg(*call, 0);
    // Drops T(), T(name) and T("") alike, so no usage has an empty key.
    if (key.empty()) return;
    usages.push_back(KeyUsage{std::move(key), filename, positions.line(call->fun->offset),
                              std::string(kind)});
  });
  return usages;
}

Result<std::vector<KeyUsage>> scanDirectory(const std::string& dir) {
  Result<std::vector<fs::DirEntry>> entries = fs::listDirectory(dir);
  if (!entries) return std::unexpected(std::move(entries.error()));

  // Usages per package clause, packages in the order first met. Each file's tree is dropped as
  // soon as its calls are copied out, so only one file's tree is alive at a time.
  std::vector<std::pair<std::string, std::vector<KeyUsage>>> packages;
  for (const fs::DirEntry& entry : *entries) {
    if (entry.isDir || !entry.name.ends_with(".go")) continue;
    std::string file = path::join(dir, entry.name);
    // Comes before the test-file check, so a failing status on a _test.go file fails the directory
    // although that file is never parsed.
    if (Result<void> status = fs::lstatOk(file); !status) {
      return std::unexpected(std::move(status.error()));
    }
    if (entry.name.ends_with("_test.go")) continue;
    Result<std::string> source = fs::readFile(file);
    if (!source) return std::unexpected(std::move(source.error()));
    Result<golang::ParsedFile> parsed = golang::parseFile(file, std::move(*source));
    if (!parsed) return std::unexpected(std::move(parsed.error()));

    const std::string_view package = parsed->packageName();
    // With a.go and c.go in package p and b.go in q, listed by name, the usages come out as a, c,
    // b.
    auto group = packages.begin();
    while (group != packages.end() && group->first != package) ++group;
    if (group == packages.end()) {
      packages.emplace_back(std::string(package), std::vector<KeyUsage>{});
      // Adding a group may reallocate the vector, so the iterator has to be taken afresh.
      group = packages.end() - 1;
    }
    std::vector<KeyUsage> found = scanFile(parsed->lines(), file, *parsed->file());
    group->second.insert(group->second.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
  }

  if (packages.size() == 1) return std::move(packages.front().second);
  std::vector<KeyUsage> usages;
  for (auto& [name, found] : packages) {
    usages.insert(usages.end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.end()));
  }
  return usages;
}

Result<std::vector<std::string>> findAllGoDirs(const std::string& root) {
  std::vector<std::string> dirs;
  std::unordered_set<std::string> seen;
  Result<void> walked = fs::walk(root, [&](const fs::WalkEntry& e) {
    // Whatever cannot be examined or listed is passed over; it contributes nothing.
    if (e.failure != nullptr) return fs::WalkAction::Continue;
    // Returning here for directories keeps one named like "x.go" from being taken for a file.
    if (e.isDir) {
      return isSkippedDirName(e.name) ? fs::WalkAction::SkipDir : fs::WalkAction::Continue;
    }
    if (e.path.ends_with(".go")) {
      std::string dir = path::parent(e.path);
      // The set takes a copy, which leaves `dir` intact to be moved into the list.
      if (seen.insert(dir).second) dirs.push_back(std::move(dir));
    }
    return fs::WalkAction::Continue;
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return dirs;
}

// "pkg/..." walks from "pkg", and both "./..." and "..." walk from ".". Any other pattern is
// returned unchecked, so a missing directory only shows up when it is scanned.
Result<std::vector<std::string>> expandPattern(const std::string& pattern) {
  if (!pattern.ends_with("...")) return std::vector<std::string>{pattern};
  std::string_view base(pattern);
  base.remove_suffix(3);
  if (base.ends_with('/')) base.remove_suffix(1);
  return findAllGoDirs(base.empty() ? std::string(".") : std::string(base));
}

// Duplicates are removed within one walk but not across patterns: a directory matched by two
// patterns contributes its usages twice.
Result<std::vector<KeyUsage>> scanPackages(const std::vector<std::string>& patterns) {
  std::vector<KeyUsage> usages;
  for (const std::string& pattern : patterns) {
    Result<std::vector<std::string>> dirs = expandPattern(pattern);
    if (!dirs) return std::unexpected(std::move(dirs.error()));
    for (const std::string& dir : *dirs) {
      Result<std::vector<KeyUsage>> found = scanDirectory(dir);
      if (!found) return std::unexpected(Error::wrap("scanning %s: %w", dir, std::move(found.error())));
      usages.insert(usages.end(), std::make_move_iterator(found->begin()),
                    std::make_move_iterator(found->end()));
    }
  }
  return usages;
}

}  // namespace tolvik
