// Parsing throughput of the Go parser on a real tree: every non-test .go file under the Go
// source tree (the same files as bench/goparser, so the figures compare), read into memory first,
// parsed one after another on one thread. Beside it, the scanner alone and a floor for the scanner
// (BM_TokenBoundariesFloor, below) tell how the time divides.
//
//   parse_bench [--root=DIR] [benchmark flags]    DIR defaults to /usr/lib/go-1.19/src
//   parse_bench [--root=DIR] --once=parse|scan|load one pass, no timing (for perf, callgrind);
//                                                  "load" only reads the files and copies their
//                                                  texts, which "parse" does too before parsing
#include <dirent.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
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

#if defined(__SSE2__)
// A floor for the scanner: a tokenizer of the same shape (one dispatch per token on its first
// byte, names measured 16 bytes at a time) that only finds where tokens start and end. It knows
// no keywords, escapes, number forms, operators of two bytes or more, semicolons or errors, and
// records line starts without directives. The real scanner does all of that; how far this runs
// ahead of BM_ScanGoTree is what any scanner of this shape could still gain.
namespace floor_tokenizer {

struct Boundary {
  uint8_t kind;
  uint32_t offset, length;
};
enum Class : uint8_t { kOther, kBlank, kNewline, kName, kDigit, kPunct, kQuote, kSlash };

constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kName;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kName;
  t['_'] = kName;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t[' '] = t['\t'] = t['\r'] = kBlank;
  t['\n'] = kNewline;
  for (char c : std::string_view("(),;[]{}.:=+-*&|<>!^%~")) t[static_cast<unsigned char>(c)] = kPunct;
  t['"'] = t['`'] = t['\''] = kQuote;
  t['/'] = kSlash;
  return t;
}();

unsigned nameStops(__m128i v) {
  auto in = [](__m128i x, char lo, int n) {
    const __m128i shifted = _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 128)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(n - 128)));
  };
  const __m128i letter = in(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
  const __m128i name = _mm_or_si128(_mm_or_si128(letter, in(v, '0', 10)), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
  return ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xFFFF;
}

size_t tokenize(std::string_view src, Boundary* out, std::vector<uint32_t>& lines) {
  const char* const s = src.data();
  const size_t end = src.size();
  const size_t fastEnd = end >= 16 ? end - 15 : 0;
  auto cls = [&](size_t i) { return kClass[static_cast<unsigned char>(s[i])]; };
  auto inName = [&](size_t i) { return cls(i) == kName || cls(i) == kDigit; };
  Boundary* o = out;
  size_t p = 0;
  while (p < end) {
    if (s[p] == ' ' && p + 1 < end) ++p;
    switch (cls(p)) {
      case kBlank:
        for (++p; p < end && cls(p) == kBlank;) ++p;
        continue;
      case kNewline:
        lines.push_back(static_cast<uint32_t>(p + 1));
        for (++p; p < end && s[p] == '\t';) ++p;
        continue;
      case kName: {
        size_t n = 1;
        if (p < fastEnd) {
          n = static_cast<size_t>(std::countr_zero(nameStops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p))) | 0x10000u));
        } else {
          while (p + n < end && inName(p + n)) ++n;
        }
        *o++ = {kName, static_cast<uint32_t>(p), static_cast<uint32_t>(n)};
        p += n;
        continue;
      }
      case kDigit: {
        size_t q = p + 1;
        while (q < end && inName(q)) ++q;
        *o++ = {kDigit, static_cast<uint32_t>(p), static_cast<uint32_t>(q - p)};
        p = q;
        continue;
      }
      case kQuote: {
        const size_t close = src.find(s[p], p + 1);
        const size_t q = close == std::string_view::npos ? end : close + 1;
        *o++ = {kQuote, static_cast<uint32_t>(p), static_cast<uint32_t>(q - p)};
        p = q;
        continue;
      }
      case kSlash:
        if (p + 1 < end && s[p + 1] == '/') {
          const size_t nl = src.find('\n', p);
          p = nl == std::string_view::npos ? end : nl;
          continue;
        }
        if (p + 1 < end && s[p + 1] == '*') {
          const size_t close = src.find("*/", p + 2);
          p = close == std::string_view::npos ? end : close + 2;
          continue;
        }
        [[fallthrough]];
      default:
        *o++ = {kPunct, static_cast<uint32_t>(p), 1};
        ++p;
        continue;
    }
  }
  return static_cast<size_t>(o - out);
}

}  // namespace floor_tokenizer

void BM_TokenBoundariesFloor(benchmark::State& state) {
  const auto& files = corpus();
  size_t bytes = 0;
  size_t largest = 0;
  for (const Source& f : files) {
    bytes += f.text.size();
    largest = std::max(largest, f.text.size());
  }
  std::vector<floor_tokenizer::Boundary> out(largest + 1);  // a token takes a byte at least
  std::vector<uint32_t> lines;
  for (auto _ : state) {
    size_t tokens = 0;
    for (const Source& f : files) {
      lines.clear();
      tokens += floor_tokenizer::tokenize(f.text, out.data(), lines);
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TokenBoundariesFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

// One pass over the tree without the benchmark harness, for profilers and instruction counters:
// "parse", "scan", or "load". Like BM_ParseGoTree, "parse" copies every text before it parses
// them and moves the copies in; "load" stops after the copies, so that what "parse" counts beyond
// "load" is the parsing alone.
int runOnce(const std::string& what) {
  size_t sink = 0;
  const auto& files = corpus();
  if (what == "scan") {
    for (const Source& f : files) {
      tolvik::golang::LineTable lines;
      tolvik::golang::Scanner s(f.text, lines);
      for (s.advance(); s.token().kind != tolvik::golang::Tok::Eof && s.token().kind != tolvik::golang::Tok::Illegal;
           s.advance()) {
        ++sink;
      }
    }
  } else if (what == "parse" || what == "load") {
    std::vector<std::string> texts;
    for (const Source& f : files) texts.push_back(f.text);
    if (what == "parse") {
      for (size_t i = 0; i < files.size(); ++i) {
        sink += tolvik::golang::parseFile(files[i].path, std::move(texts[i])) ? 1 : 0;
      }
    } else {
      sink = texts.size();
    }
  } else {
    std::fprintf(stderr, "parse_bench: --once takes parse, scan or load\n");
    return 2;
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
