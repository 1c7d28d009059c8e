// Parsing throughput of the Go parser on a real tree: every non-test .go file under the Go
// source tree (the same files as bench/goparser, so the figures compare), read into memory first,
// parsed one after another on one thread.
//
//   parse_bench [--root=DIR] [benchmark flags]    DIR defaults to /usr/lib/go-1.19/src
//   parse_bench [--root=DIR] --once=parse|scan     one pass, no timing (for perf, callgrind)
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fs/fs.h"
#include "golang/parser.h"
#include "golang/scanner.h"

namespace {

struct Source {
  std::string path;
  std::string text;
};

bool endsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Collects the files the way `find -L DIR -name '*.go' ! -name '*_test.go'` does.
void collect(const std::string& dir, std::vector<Source>& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collect(path, out);
    } else if (S_ISREG(st.st_mode) && endsWith(name, ".go") && !endsWith(name, "_test.go")) {
      if (auto text = tolvik::fs::readFile(path)) out.push_back({path, std::move(*text)});
    }
  }
}

std::string gRoot = "/usr/lib/go-1.19/src";

const std::vector<Source>& corpus() {
  static const std::vector<Source> files = [] {
    std::vector<Source> v;
    collect(gRoot, v);
    return v;
  }();
  return files;
}

void BM_ParseGoTree(benchmark::State& state) {
  const auto& files = corpus();
  size_t bytes = 0;
  for (const Source& f : files) bytes += f.text.size();
  size_t rejected = 0;
  std::vector<std::string> texts;
  for (auto _ : state) {
    // The tool moves each file's contents into parseFile, and so does this loop: the copies it
    // moves are made outside the timed part, which then times the parsing alone.
    state.PauseTiming();
    texts.clear();
    for (const Source& f : files) texts.push_back(f.text);
    state.ResumeTiming();
    rejected = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      auto parsed = tolvik::golang::parseFile(files[i].path, std::move(texts[i]));
      if (!parsed) ++rejected;
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["rejected"] = static_cast<double>(rejected);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseGoTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The scanner alone, to tell its share of the parser's time.
void BM_ScanGoTree(benchmark::State& state) {
  const auto& files = corpus();
  size_t bytes = 0;
  for (const Source& f : files) bytes += f.text.size();
  for (auto _ : state) {
    for (const Source& f : files) {
      tolvik::golang::LineTable lines;
      tolvik::golang::Scanner s(f.text, lines);
      size_t tokens = 0;
      for (s.advance(); s.token().kind != tolvik::golang::Tok::Eof && s.token().kind != tolvik::golang::Tok::Illegal;
           s.advance()) {
        ++tokens;
      }
      benchmark::DoNotOptimize(tokens);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScanGoTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One pass over the tree without the benchmark harness, for profilers and instruction counters:
// "parse" or "scan".
int runOnce(const std::string& what) {
  size_t sink = 0;
  for (const Source& f : corpus()) {
    if (what == "scan") {
      tolvik::golang::LineTable lines;
      tolvik::golang::Scanner s(f.text, lines);
      for (s.advance(); s.token().kind != tolvik::golang::Tok::Eof && s.token().kind != tolvik::golang::Tok::Illegal;
           s.advance()) {
        ++sink;
      }
    } else {
      auto parsed = tolvik::golang::parseFile(f.path, f.text);
      sink += parsed ? 1 : 0;
    }
  }
  std::printf("%zu\n", sink);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  std::string once;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--root=", 7) == 0) {
      gRoot = argv[i] + 7;
    } else if (std::strncmp(argv[i], "--once=", 7) == 0) {
      once = argv[i] + 7;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!once.empty()) return runOnce(once);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
