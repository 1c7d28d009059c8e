// The one-thread floor of a whole run: walks, lists and reads exactly what `tolvik PATTERNS...` reads
// (the locale files, then every directory the patterns name and the status of each candidate .go
// file in it, and the text of every non-test one), on one thread, in one process, and does
// nothing with the bytes. The run cannot be faster than this on one CPU. Its walk is the tool's
// (fs::walk, with the tool's rules for which directories it enters), on this thread alone.
//
//   read_floor [--list=FILE] PATTERNS...    prints what it read; --list writes the .go files' paths
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/path.h"
#include "fs/fs.h"
#include "fs/walk.h"

namespace {

using namespace tolvik;

// The directories a pattern names, as the tool finds them, by one thread's lexical walk, with the
// walk's listing of each (null: to be listed again).
std::vector<std::pair<std::string, fs::Listing>> expand(const std::string& pattern) {
  if (!pattern.ends_with("...")) return {{pattern, nullptr}};
  std::string base = pattern.substr(0, pattern.size() - 3);
  if (base.ends_with('/')) base.pop_back();
  if (base.empty()) base = ".";
  std::vector<std::pair<std::string, fs::Listing>> dirs;
  std::unordered_set<std::string> seen;
  // A machine fault ends the walk; the floor then reads what it found until then.
  [[maybe_unused]] Result<void> walked = fs::walk(base, [&](const fs::WalkEntry& e) {
    if (e.failure != nullptr) return fs::WalkAction::Continue;
    if (e.isDir) {
      const bool skip = e.name == "vendor" || e.name == "testdata" || (e.name.starts_with('.') && e.name != ".");
      return skip ? fs::WalkAction::SkipDir : fs::WalkAction::Continue;
    }
    if (e.path.ends_with(".go")) {
      std::string dir = path::parent(e.path);
      if (!seen.contains(dir) && (e.parent == nullptr || fs::lstatKind(std::string(e.path)))) {
        seen.insert(dir);
        dirs.emplace_back(std::move(dir), e.parent != nullptr ? *e.parent : nullptr);
      }
    }
    return fs::WalkAction::Continue;
  });
  return dirs;
}

}  // namespace

int main(int argc, char** argv) {
  std::FILE* list = nullptr;
  std::vector<std::string> patterns;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--list=")) {
      list = std::fopen(argv[i] + 7, "w");
      if (list == nullptr) return 2;
    } else {
      patterns.emplace_back(arg);
    }
  }
  size_t files = 0;
  size_t bytes = 0;
  Result<std::string> dir = fs::workingDirectory();
  if (!dir) return 2;
  while (!fs::exists(path::join(*dir, "go.mod")).value_or(false) && path::parent(*dir) != *dir) {
    *dir = path::parent(*dir);
  }
  const std::string locales = path::join(*dir, "pkg/i18n/locales");
  if (Result<std::vector<fs::DirEntry>> entries = fs::listDirectory(locales)) {
    for (const fs::DirEntry& e : *entries) {
      if (e.isDir || !e.name.ends_with(".json")) continue;
      if (Result<std::string> text = fs::readFile(path::join(locales, e.name))) {
        ++files;
        bytes += text->size();
      }
    }
  }
  for (const std::string& pattern : patterns) {
    for (const auto& [d, listing] : expand(pattern)) {
      std::vector<std::string> names;
      if (listing) {
        for (const fs::ListedName& e : *listing) {
          if (e.type != fs::ListedName::Type::Directory) names.push_back(e.name);
        }
      } else if (Result<std::vector<fs::DirEntry>> entries = fs::listDirectory(d)) {
        for (const fs::DirEntry& e : *entries) {
          if (!e.isDir) names.push_back(e.name);
        }
      }
      for (const std::string& name : names) {
        if (!name.ends_with(".go")) continue;
        const std::string file = path::join(d, name);
        const Result<fs::EntryKind> status = fs::lstatEntry(file);
        if (!status || name.ends_with("_test.go")) continue;
        if (Result<std::string> text = fs::readFile(file, &*status)) {
          ++files;
          bytes += text->size();
          if (list != nullptr) std::fprintf(list, "%s\n", file.c_str());
        }
      }
    }
  }
  if (list != nullptr) std::fclose(list);
  std::printf("read_floor: %zu files, %zu bytes\n", files, bytes);
  return 0;
}
