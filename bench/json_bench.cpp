// Decoding and flattening a large locale catalogue: 50 files of 20,000 keys each, with deep
// namespaces, plural and grammar objects, escapes and non-ASCII text mixed in.
//
//   json_bench [benchmark flags]          generate into a temporary directory, run, delete it
//   json_bench --locales=DIR [flags]      run on the files already in DIR (from --write_locales)
//   json_bench --write_locales=DIR        only write the files into DIR (created if needed)
//   json_bench --load_once=DIR            run loadValidKeys on DIR once and print the key count,
//                                         e.g. under /usr/bin/time -v for the peak memory
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "catalogue.h"
#include "fs/fs.h"
#include "json/json.h"

namespace tolvik {
namespace {

constexpr int kFiles = 50;
constexpr int kKeysPerFile = 20000;

// splitmix64: deterministic across platforms, so every run decodes the same bytes.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

constexpr std::string_view kWords[] = {
    "account", "settings", "profile", "button", "label", "title", "error", "warning", "message", "dialog",
    "confirm", "cancel", "save", "delete", "upload", "download", "project", "repository", "branch", "commit",
    "search", "filter", "results", "empty", "loading", "network", "offline", "retry", "details", "summary",
};

constexpr std::string_view kTexts[] = {
    "Are you sure you want to continue?",
    "Your changes have been saved",
    "Something went wrong, please try again later",
    "Paramètres du compte",
    "Änderungen wurden gespeichert",
    "設定を保存しました",
    "Сохранить изменения",
    "Line one\\nLine two",
    "Say \\\"hello\\\" to {name}",
    "Caf\\u00e9 \\ud83d\\ude00 {count}",
    "{count} files selected",
    "Press Enter to confirm 🚀",
};

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

void text(std::string& out, Rng& rng) {
  out += '"';
  out += kTexts[rng.below(std::size(kTexts))];
  out += '"';
}

// One namespace object at `depth` (the file's top level is depth 1), spending keys from `left`.
void emitNamespace(std::string& out, int depth, int& left, Rng& rng, int members) {
  out += "{\n";
  bool first = true;
  for (int i = 0; i < members && left > 0; ++i) {
    if (!first) out += ",\n";
    first = false;
    indent(out, depth);
    out += '"';
    out += kWords[rng.below(std::size(kWords))];
    out += '_';
    out += std::to_string(i);
    out += "\": ";
    const int pick = rng.below(100);
    if (pick < 12 && depth < 7) {
      emitNamespace(out, depth + 1, left, rng, 2 + rng.below(12));
    } else if (pick < 22) {
      out += "{\"one\": ";
      text(out, rng);
      out += ", \"other\": ";
      text(out, rng);
      out += "}";
      --left;
    } else if (pick < 24) {
      out += "{\"gender\": {\"m\": \"il\", \"f\": \"elle\"}, \"default\": ";
      text(out, rng);
      out += "}";
      --left;
    } else if (pick < 26) {
      out += pick == 24 ? "[1, 2.5e3, true, null, \"x\"]" : "-12.75";
    } else {
      text(out, rng);
      --left;
    }
  }
  out += '\n';
  indent(out, depth - 1);
  out += '}';
}

std::string makeLocale(int file) {
  Rng rng{0x5EED0000ULL + static_cast<std::uint64_t>(file)};
  std::string out = "{\n";
  int left = kKeysPerFile;
  for (int section = 0; left > 0; ++section) {
    if (section > 0) out += ",\n";
    // Section names differ per file, so the catalogue holds about a million distinct keys.
    out += "  \"f" + std::to_string(file) + "_section_" + std::to_string(section) + "\": ";
    emitNamespace(out, 2, left, rng, 20 + rng.below(80));
  }
  out += "\n}\n";
  return out;
}

std::string fileName(int file) {
  char name[32];
  std::snprintf(name, sizeof name, "locale_%02d.json", file);
  return name;
}

bool writeLocales(const std::string& dir) {
  ::mkdir(dir.c_str(), 0755);
  for (int f = 0; f < kFiles; ++f) {
    const std::string content = makeLocale(f);
    std::FILE* out = std::fopen((dir + "/" + fileName(f)).c_str(), "wb");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    if (std::fclose(out) != 0 || !ok) return false;
  }
  return true;
}

std::string gLocalesDir;

std::vector<std::string> readAll() {
  std::vector<std::string> texts;
  for (int f = 0; f < kFiles; ++f) texts.push_back(fs::readFile(gLocalesDir + "/" + fileName(f)).value());
  return texts;
}

size_t totalSize(const std::vector<std::string>& texts) {
  size_t n = 0;
  for (const std::string& t : texts) n += t.size();
  return n;
}

// Decoding alone: the texts are copied in (decode takes its text by value) outside the timing.
void BM_Decode(benchmark::State& state) {
  const std::vector<std::string> texts = readAll();
  for (auto _ : state) {
    for (const std::string& t : texts) {
      state.PauseTiming();
      std::string copy = t;
      state.ResumeTiming();
      Result<json::Document> doc = json::decode(std::move(copy));
      if (!doc) state.SkipWithError(doc.error().message().c_str());
      benchmark::DoNotOptimize(doc);
      state.PauseTiming();
      doc = std::unexpected(Error(""));  // free the document outside the timing as well
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalSize(texts)));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

// Reading without building anything: json::scan with a handler that only counts what it is told
// and leaves string values undecoded, as the catalogue's does.
class CountingHandler final : public json::Handler {
 public:
  CountingHandler() : json::Handler(false) {}
  size_t events = 0;
  void openObject() override { ++events; }
  void name(std::string_view) override { ++events; }
  void value(const json::Value&) override { ++events; }
  void closeObject() override { ++events; }
  void openArray() override { ++events; }
  void closeArray() override { ++events; }
};

void BM_Scan(benchmark::State& state) {
  const std::vector<std::string> texts = readAll();
  size_t events = 0;
  for (auto _ : state) {
    CountingHandler handler;
    for (const std::string& t : texts) {
      Result<void> scanned = json::scan(t, handler);
      if (!scanned) state.SkipWithError(scanned.error().message().c_str());
    }
    events = handler.events;
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalSize(texts)));
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

// Flattening alone, from documents decoded beforehand into a fresh set, one key at a time; the set
// is freed outside the timing.
void BM_ExtractKeys(benchmark::State& state) {
  std::vector<json::Document> docs;
  for (std::string& t : readAll()) docs.push_back(std::move(json::decode(std::move(t)).value()));
  size_t keys = 0;
  for (auto _ : state) {
    auto set = std::make_unique<KeySet>();
    for (const json::Document& d : docs) extractKeys("", d.root().asObject(), *set);
    keys = set->size();
    benchmark::DoNotOptimize(set);
    state.PauseTiming();
    set.reset();
    state.ResumeTiming();
  }
  state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_ExtractKeys)->Unit(benchmark::kMillisecond);

// The whole stage: listing, reading, decoding and flattening; the set is freed outside the timing.
void BM_LoadValidKeys(benchmark::State& state) {
  const size_t bytes = totalSize(readAll());
  size_t keys = 0;
  for (auto _ : state) {
    auto set = std::make_unique<Result<KeySet>>(loadValidKeys(gLocalesDir));
    if (!*set) state.SkipWithError((*set).error().message().c_str());
    keys = *set ? (*set)->size() : 0;
    benchmark::DoNotOptimize(set);
    state.PauseTiming();
    set.reset();  // the caller's business, not the stage's
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_LoadValidKeys)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvik

int main(int argc, char** argv) {
  using namespace tolvik;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--write_locales=")) {
      const std::string dir(arg.substr(16));
      if (!writeLocales(dir)) {
        std::fprintf(stderr, "cannot write %s\n", dir.c_str());
        return 1;
      }
      return 0;
    }
    if (arg.starts_with("--load_once=")) {
      const auto start = std::chrono::steady_clock::now();
      Result<KeySet> set = loadValidKeys(std::string(arg.substr(12)));
      const auto end = std::chrono::steady_clock::now();
      if (!set) {
        std::fprintf(stderr, "%s\n", set.error().message().c_str());
        return 1;
      }
      std::printf("%zu keys in %.1f ms\n", set->size(),
                  std::chrono::duration<double, std::milli>(end - start).count());
      return 0;
    }
  }
  bool generated = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--locales=")) {
      gLocalesDir = arg.substr(10);
      std::copy(argv + i + 1, argv + argc + 1, argv + i);  // not a flag of the benchmark library's
      --argc;
      break;
    }
  }
  if (gLocalesDir.empty()) {
    char tmpl[] = "/tmp/tolvik-json-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 1;
    gLocalesDir = tmpl;
    if (!writeLocales(gLocalesDir)) return 1;
    generated = true;
  }
  std::printf("%d locale files, %zu bytes in %s\n", kFiles, totalSize(readAll()), gLocalesDir.c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (generated) std::system(("rm -rf '" + gLocalesDir + "'").c_str());
  return 0;
}
