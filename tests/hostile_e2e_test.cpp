// End-to-end runs on hostile input: absurd nesting, huge files, keys and catalogues, link loops,
// unreadable entries, entries that are not what their names say, and names that are not text.
// Each must end in a definite outcome (a report or one error line), never a crash or a hang.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace tolvik::e2e {
namespace {

// The whole report for the given counters and missing lines (each without its two leading blanks).
std::string report(long total, long message, long intent, long valid, const std::vector<std::string>& missing) {
  std::string out = "i18n Validation Report\n======================\n\n"
                    "Total keys scanned:  " + std::to_string(total) + "\n"
                    "  Message keys (T):  " + std::to_string(message) + "\n"
                    "  Intent keys (C):   " + std::to_string(intent) + "\n"
                    "Valid keys:          " + std::to_string(valid) + "\n"
                    "Missing keys:        " + std::to_string(missing.size()) + "\n";
  if (missing.empty()) return out + "\nAll keys are valid!\n";
  out += "\nMissing Keys:\n-------------\n";
  for (const std::string& line : missing) out += "  " + line + "\n";
  return out + "\nAdd these keys to pkg/i18n/locales/en_GB.json or use constants from pkg/i18n/keys.go\n";
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The system's wording of an errno, lower-cased the way the tool writes it.
std::string sysMessage(int errnum) {
  std::string m = std::strerror(errnum);
  if (!m.empty() && m[0] >= 'A' && m[0] <= 'Z') m[0] = static_cast<char>(m[0] - 'A' + 'a');
  return m;
}

// One error line with the given start and a message that contains `inner`.
void expectErrorLine(const RunResult& r, const std::string& prefix, const std::string& inner) {
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with(prefix)) << r.err.substr(0, 300);
  EXPECT_NE(r.err.find(inner), std::string::npos) << r.err.substr(0, 300);
  EXPECT_TRUE(r.err.ends_with("\n"));
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line on standard error";
}

constexpr size_t kMillion = 1000000;

TEST(HostileInput, MillionfoldNestingInGoSourceIsASyntaxError) {
  const struct {
    const char* name;
    std::string source;
  } cases[] = {
      {"parentheses", "package p\n\nvar x = " + repeat("(", kMillion) + "1" + repeat(")", kMillion) + "\n"},
      {"index brackets", "package p\n\nvar x = " + repeat("a[", kMillion) + "0" + repeat("]", kMillion) + "\n"},
      {"slice types", "package p\n\nvar x " + repeat("[]", kMillion) + "int\n"},
      {"blocks", "package p\n\nfunc f() " + repeat("{", kMillion) + repeat("}", kMillion) + "\n"},
      {"composite literals", "package p\n\nvar x = T" + repeat("{T", kMillion) + repeat("}", kMillion) + "\n"},
      {"function literals", "package p\n\nvar x = " + repeat("func(){", kMillion) + repeat("}", kMillion) + "\n"},
      {"unclosed parentheses", "package p\n\nvar x = " + repeat("(", kMillion)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    t.project();
    t.write("deep.go", c.source);
    RunResult r = runTolvik(t.root(), {"./..."});
    // The toolchain stops at 100,000 levels: "deep.go:3:<column>: exceeded max nesting depth".
    expectErrorLine(r, "Error scanning packages: scanning .: deep.go:3:", "exceeded max nesting depth");
  }
}

TEST(HostileInput, MillionfoldNestingInALocaleFileIsAParseError) {
  const struct {
    const char* name;
    std::string json;
  } cases[] = {
      {"arrays", repeat("[", kMillion) + repeat("]", kMillion)},
      {"objects", repeat("{\"a\":", kMillion) + "\"x\"" + repeat("}", kMillion)},
      {"unclosed arrays", repeat("[", kMillion)},
      {"arrays inside a member", "{\"k\": " + repeat("[", kMillion) + repeat("]", kMillion) + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    t.project();
    t.write("pkg/i18n/locales/x.json", c.json);
    t.write("a.go", "package a\n\nvar _ = T(\"nav.home\")\n");
    RunResult r = runTolvik(t.root(), {"./..."});
    expectErrorLine(r, "Error loading locale files: parsing x.json: ", "");
  }
}

TEST(HostileInput, NestingJustWithinTheLimitsIsAccepted) {
  // 10,000 levels of JSON objects, the most the catalogue takes, and 10,000 parentheses, a tenth
  // of the Go parser's limit: both must still be read.
  TempTree t;
  t.project();
  t.write("pkg/i18n/locales/x.json",
          repeat("{\"a\":", 9999) + "{\"b\": \"x\"}" + repeat("}", 9999));
  const std::string key = repeat("a.", 9999) + "b";
  t.write("a.go", "package a\n\nvar _ = " + repeat("(", 10000) + "T(\"" + key + "\")" + repeat(")", 10000) + "\n");
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, report(1, 1, 0, 1, {}));
  EXPECT_EQ(r.status, 0);
}

TEST(HostileInput, HundredMegabyteGoFile) {
  // Valid Go of about 100 MB: functions with two calls each and a long raw string, then one
  // missing key on the very last line, whose number must be right.
  const std::string filler = "`" + repeat("lorem ipsum dolor sit amet, {n} items; \"quoted\" \\ back ", 18) + "`";
  std::string src = "package big\n\n";
  src.reserve(100 * kMillion + 2 * filler.size());
  size_t blocks = 0;
  for (; src.size() < 100 * kMillion; ++blocks) {
    const std::string n = std::to_string(blocks);
    src += "// f" + n + " is generated.\nfunc f" + n + "() string {\n\treturn T(\"nav.home\") + C(\"zarn.save\") + " +
           filler + "\n}\n\n";
  }
  size_t lastLine = 1;
  for (char c : src) lastLine += c == '\n';
  src += "var last = i18n.T(\"missing.at.end\")\n";

  TempTree t;
  t.project();
  t.write("big/big.go", src);
  src.clear();
  src.shrink_to_fit();
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, report(static_cast<long>(2 * blocks + 1), static_cast<long>(blocks + 1), static_cast<long>(blocks),
                          static_cast<long>(2 * blocks),
                          {"big/big.go:" + std::to_string(lastLine) + ": T(\"missing.at.end\")"}));
  EXPECT_EQ(r.status, 1);
}

TEST(HostileInput, FiftyMegabyteKeyIsReportedWhole) {
  // The same 50 MB of key text as an interpreted and as a raw literal. The interpreted one ends
  // in an escape as written, which the report quotes again.
  const std::string body = repeat("abcdefghijklmnopqrstuvwxyz.0123456789-", 50 * kMillion / 38);
  const struct {
    const char* name;
    std::string literal;
    std::string quoted;  // the key as the report writes it
  } cases[] = {
      {"interpreted", "\"" + body + "\\\"end\"", "\"" + body + "\\\\\\\"end\""},
      {"raw", "`" + body + "\\\"end`", "\"" + body + "\\\\\\\"end\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    t.project();
    t.write("k.go", "package k\n\nvar _ = T(" + c.literal + ")\n");
    RunResult r = runTolvik(t.root(), {"./..."});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.size(), report(1, 1, 0, 0, {"k.go:3: T(" + c.quoted + ")"}).size());
    EXPECT_TRUE(r.out == report(1, 1, 0, 0, {"k.go:3: T(" + c.quoted + ")"})) << "the report differs";
  }
}

TEST(HostileInput, LocaleFileOfAMillionKeys) {
  // A thousand namespaces of a thousand keys each, and a flat file of another million.
  std::string nested = "{";
  std::string flat = "{";
  char name[32];
  for (int g = 0; g < 1000; ++g) {
    std::snprintf(name, sizeof name, "%s\"g%03d\": {", g == 0 ? "" : ",\n", g);
    nested += name;
    for (int k = 0; k < 1000; ++k) {
      std::snprintf(name, sizeof name, "%s\"k%03d\": \"v\"", k == 0 ? "" : ", ", k);
      nested += name;
    }
    nested += "}";
  }
  nested += "}\n";
  for (int k = 0; k < 1000000; ++k) {
    std::snprintf(name, sizeof name, "%s\"flat%07d\": \"v\"", k == 0 ? "" : ",\n", k);
    flat += name;
  }
  flat += "}\n";

  TempTree t;
  t.project();
  t.write("pkg/i18n/locales/a_nested.json", nested);
  t.write("pkg/i18n/locales/b_flat.json", flat);
  t.write("a.go",
          "package a\n\nvar _ = []string{\n"
          "\tT(\"g000.k000\"), T(\"g999.k999\"), T(\"g500.k499\"), T(\"flat0000000\"), T(\"flat0999999\"),\n"
          "\tT(\"g1000.k000\"), T(\"g999.k1000\"), T(\"flat1000000\"), T(\"g000\"), T(\"nav.home\"),\n"
          "}\n");
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.err, "");
  // nav.home comes from the project's own en_GB.json; g000 is a namespace, not a key.
  EXPECT_EQ(r.out, report(10, 10, 0, 6,
                          {"a.go:5: T(\"g1000.k000\")", "a.go:5: T(\"g999.k1000\")", "a.go:5: T(\"flat1000000\")",
                           "a.go:5: T(\"g000\")"}));
  EXPECT_EQ(r.status, 1);
}

TEST(HostileInput, SymbolicLinkLoopsInAWalkedTree) {
  TempTree t;
  t.project();
  t.write("a/a.go", "package a\n\nvar _ = T(\"a.missing\")\n");
  t.symlink("..", "a/up");        // back to the top
  t.symlink(".", "a/self");       // to itself
  t.symlink("loop2", "a/loop1");  // a cycle of two links
  t.symlink("loop1", "a/loop2");
  t.symlink("me", "a/me");        // a link to its own name
  t.symlink(t.root(), "b/root");  // an absolute link to the top
  t.write("b/b.go", "package b\n\nvar _ = T(\"b.missing\")\n");
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, report(2, 2, 0, 0, {"a/a.go:3: T(\"a.missing\")", "b/b.go:3: T(\"b.missing\")"}));
  EXPECT_EQ(r.status, 1);

  // A recursive pattern whose base is a link to an ancestor is not walked through the link.
  RunResult viaLink = runTolvik(t.root(), {"./a/up/..."});
  EXPECT_EQ(viaLink.err, "");
  EXPECT_EQ(viaLink.out, report(0, 0, 0, 0, {}));
  EXPECT_EQ(viaLink.status, 0);
}

TEST(HostileInput, LinkLoopNamedLikeAGoOrLocaleFileIsAReadFailure) {
  {
    TempTree t;
    t.project();
    t.write("d/a.go", "package d\n");
    t.symlink("x.go", "d/x.go");
    RunResult r = runTolvik(t.root(), {"./..."});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error scanning packages: scanning d: open d/x.go: " + sysMessage(ELOOP) + "\n");
    EXPECT_EQ(r.status, 2);
  }
  {
    TempTree t;
    t.project();
    t.symlink("x.json", "pkg/i18n/locales/x.json");
    t.write("a.go", "package a\n");
    RunResult r = runTolvik(t.root(), {"./..."});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error loading locale files: reading x.json: open " + t.path("pkg/i18n/locales/x.json") + ": " +
                         sysMessage(ELOOP) + "\n");
    EXPECT_EQ(r.status, 2);
  }
}

// Takes all permissions from `rel` and says whether that stops this process from reading it
// (it does not for root, or with CAP_DAC_OVERRIDE).
bool lockAway(const TempTree& t, const std::string& rel) {
  const std::string p = t.path(rel);
  if (::chmod(p.c_str(), 0) != 0) return false;
  struct stat st {};
  ::stat(p.c_str(), &st);
  const int fd = ::open(p.c_str(), O_RDONLY | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0));
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return true;
}

#define SKIP_UNLESS_LOCKED(tree, rel)                                                                      \
  if (!lockAway(tree, rel)) {                                                                              \
    GTEST_SKIP() << "permission bits do not stop this user (uid " << ::geteuid() << ") from reading " << rel; \
  }

TEST(HostileInput, UnreadableGoFileFailsItsDirectory) {
  TempTree t;
  t.project();
  t.write("d/a.go", "package d\n");
  t.write("d/b.go", "package d\n\nvar _ = T(\"nav.home\")\n");
  SKIP_UNLESS_LOCKED(t, "d/b.go");
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error scanning packages: scanning d: open d/b.go: " + sysMessage(EACCES) + "\n");
  EXPECT_EQ(r.status, 2);
}

TEST(HostileInput, UnreadableDirectoryIsPassedOverByTheWalkButFailsAPlainPattern) {
  TempTree t;
  t.project();
  t.write("a/a.go", "package a\n\nvar _ = T(\"nav.home\")\n");
  t.write("locked/l.go", "package l\n\nvar _ = T(\"never.seen\")\n");
  SKIP_UNLESS_LOCKED(t, "locked");
  RunResult walked = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(walked.err, "");
  EXPECT_EQ(walked.out, report(1, 1, 0, 1, {}));
  EXPECT_EQ(walked.status, 0);

  RunResult base = runTolvik(t.root(), {"./locked/..."});
  EXPECT_EQ(base.err, "");
  EXPECT_EQ(base.out, report(0, 0, 0, 0, {}));
  EXPECT_EQ(base.status, 0);

  RunResult plain = runTolvik(t.root(), {"./locked"});
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "Error scanning packages: scanning ./locked: open ./locked: " + sysMessage(EACCES) + "\n");
  EXPECT_EQ(plain.status, 2);
}

TEST(HostileInput, UnreadableLocaleFile) {
  TempTree t;
  t.project();
  t.write("pkg/i18n/locales/fr.json", "{}");
  t.write("a.go", "package a\n");
  SKIP_UNLESS_LOCKED(t, "pkg/i18n/locales/fr.json");
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error loading locale files: reading fr.json: open " + t.path("pkg/i18n/locales/fr.json") + ": " +
                       sysMessage(EACCES) + "\n");
  EXPECT_EQ(r.status, 2);
}

TEST(HostileInput, UnreadableLocaleDirectory) {
  TempTree t;
  t.project();
  t.write("a.go", "package a\n");
  SKIP_UNLESS_LOCKED(t, "pkg/i18n/locales");
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error loading locale files: reading locales dir: open " + t.path("pkg/i18n/locales") + ": " +
                       sysMessage(EACCES) + "\n");
  EXPECT_EQ(r.status, 2);
}

TEST(HostileInput, DanglingGoModLinkIsNotARoot) {
  // The link in the working directory points nowhere; the real go.mod one level up is the root,
  // so the catalogue is read there (under sub/ there is none).
  TempTree t;
  t.project();
  t.symlink("nowhere/go.mod", "sub/go.mod");
  t.write("sub/a.go", "package a\n\nvar _ = T(\"nav.home\")\n");
  RunResult r = runTolvik(t.path("sub"), {"./..."});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, report(1, 1, 0, 1, {}));
  EXPECT_EQ(r.status, 0);
}

TEST(HostileInput, DirectoriesNamedLikeSourceAndLocaleFilesAreNotFiles) {
  TempTree t;
  t.project();
  t.write("d/a.go", "package d\n\nvar _ = T(\"d.missing\")\n");
  t.mkdir("d/x.go");                  // an empty directory named like a Go file
  t.write("d/y.go/inner.go", "package inner\n\nvar _ = T(\"inner.missing\")\n");
  t.mkdir("e/only.go");               // e holds no Go file, only a directory so named
  t.mkdir("pkg/i18n/locales/x.json");  // skipped by the catalogue
  t.write("pkg/i18n/locales/y.json/z.json", "not json");  // never entered
  RunResult walked = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(walked.err, "");
  EXPECT_EQ(walked.out, report(2, 2, 0, 0, {"d/a.go:3: T(\"d.missing\")", "d/y.go/inner.go:3: T(\"inner.missing\")"}));
  EXPECT_EQ(walked.status, 1);

  RunResult plain = runTolvik(t.root(), {"./d", "./e"});
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.out, report(1, 1, 0, 0, {"d/a.go:3: T(\"d.missing\")"}));
  EXPECT_EQ(plain.status, 1);
}

// Makes an entry that is not a regular file at `p`; false when this machine will not let us.
using MakeEntry = bool (*)(const TempTree& t, const std::string& p);

bool makeSocket(const std::string& p) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

bool linkTo(const std::string& target, const std::string& p) { return ::symlink(target.c_str(), p.c_str()) == 0; }

const struct {
  const char* kind;
  MakeEntry make;
} kNotRegular[] = {
    {"FIFO", [](const TempTree&, const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
    {"socket", [](const TempTree&, const std::string& p) { return makeSocket(p); }},
    // The same device as /dev/zero, and a loop device; made only where mknod is allowed.
    {"character device", [](const TempTree&, const std::string& p) {
       return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
     }},
    {"block device", [](const TempTree&, const std::string& p) {
       return ::mknod(p.c_str(), S_IFBLK | 0644, makedev(7, 0)) == 0;
     }},
    {"link to /dev/zero", [](const TempTree&, const std::string& p) { return linkTo("/dev/zero", p); }},
    {"link to /dev/null", [](const TempTree&, const std::string& p) { return linkTo("/dev/null", p); }},
    {"link to a FIFO", [](const TempTree& t, const std::string& p) {
       t.mkdir("elsewhere");
       return ::mkfifo(t.path("elsewhere/fifo").c_str(), 0644) == 0 && linkTo(t.path("elsewhere/fifo"), p);
     }},
    {"link to a socket", [](const TempTree& t, const std::string& p) {
       t.mkdir("elsewhere");
       return makeSocket(t.path("elsewhere/sock")) && linkTo(t.path("elsewhere/sock"), p);
     }},
    {"link to a link to /dev/zero", [](const TempTree& t, const std::string& p) {
       t.mkdir("elsewhere");
       return linkTo("/dev/zero", t.path("elsewhere/zero")) && linkTo(t.path("elsewhere/zero"), p);
     }},
};

// Runs the tool on a project whose package app or whose catalogue holds an entry that `make`
// turns into something other than a regular file, and checks the one line it must end with. False
// when the entry could not be made here.
bool expectNotRegularFails(MakeEntry make, bool inCatalogue, const RunSetup& setup) {
  SCOPED_TRACE(inCatalogue ? "in the catalogue" : "in a package");
  TempTree t;
  t.project();
  t.write("app/a.go", "package app\n\nvar _ = T(\"nav.home\")\n");
  const std::string rel = inCatalogue ? "pkg/i18n/locales/z.json" : "app/z.go";
  if (!make(t, t.path(rel))) return false;
  RunResult r = runTolvikWith(t.root(), {"./..."}, setup);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, inCatalogue ? "Error loading locale files: reading z.json: read " + t.path(rel) +
                                     ": not a regular file\n"
                               : "Error scanning packages: scanning app: read app/z.go: not a regular file\n");
  EXPECT_EQ(r.status, 2);
  return true;
}

TEST(HostileInput, EntriesThatAreNotRegularFilesFailAsReadsAtOnce) {
  // Neither read nor waited on: a FIFO without a writer would hold an open for ever, /dev/zero
  // would be read until memory runs out. The alarm turns a hang into a failed test.
  RunSetup setup;
  setup.alarmSeconds = 60;
  for (const auto& c : kNotRegular) {
    SCOPED_TRACE(c.kind);
    for (const bool inCatalogue : {false, true}) {
      if (!expectNotRegularFails(c.make, inCatalogue, setup)) {
        std::printf("not made on this machine, row left out: %s\n", c.kind);
      }
    }
  }
}

TEST(HostileInput, LinksToDirectoriesNamedLikeFilesAreStillReadFailures) {
  TempTree t;
  t.project();
  t.write("d/a.go", "package d\n");
  t.mkdir("elsewhere");
  t.symlink("../elsewhere", "d/x.go");
  RunResult r = runTolvik(t.root(), {"./d"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error scanning packages: scanning ./d: read d/x.go: " + sysMessage(EISDIR) + "\n");
  EXPECT_EQ(r.status, 2);
}

#ifdef TOLVIK_E2E_ASAN
#define SKIP_UNDER_ASAN() GTEST_SKIP() << "the sanitizer runtime reserves more address space than these limits"
#else
#define SKIP_UNDER_ASAN()
#endif

TEST(HostileInput, EndlessDevicesUnderAnAddressSpaceLimit) {
  SKIP_UNDER_ASAN();
  RunSetup setup;
  setup.addressSpace = rlim_t{4000000} * 1024;  // ulimit -v 4000000
  setup.alarmSeconds = 60;
  for (const bool inCatalogue : {false, true}) {
    EXPECT_TRUE(expectNotRegularFails([](const TempTree&, const std::string& p) { return linkTo("/dev/zero", p); },
                                      inCatalogue, setup));
  }
}

TEST(HostileInput, MemoryRunningOutFailsTheStageThatRanOut) {
  SKIP_UNDER_ASAN();
  // An emulator running the tool would spend the limited address space on itself.
  if (!subject().launcher.empty()) GTEST_SKIP() << "address-space limits need the tool run directly";
  const std::string bigGo = "package big\n\nvar s = `" + repeat("0123456789", 2 * kMillion) + "`\n";
  std::string bigJson = "{";
  for (int k = 0; k < 1000000; ++k) bigJson += (k == 0 ? "\"k" : ",\"k") + std::to_string(k) + "\": \"v\"";
  bigJson += "}";
  const struct {
    const char* name;
    rlim_t kib;  // as `ulimit -v` takes it
    const char* goFile;
    const std::string* goSource;
    const char* jsonFile;
    const std::string* json;
    const char* line;  // the whole of standard error; null: any stage, as long as memory ran out
  } cases[] = {
      {"a 20 MB Go file in 50 MB", 50000, "big/big.go", &bigGo, nullptr, nullptr,
       "Error scanning packages: scanning big: out of memory\n"},
      {"a catalogue of a million keys in 50 MB", 50000, nullptr, nullptr, "pkg/i18n/locales/big.json", &bigJson,
       "Error loading locale files: parsing big.json: out of memory\n"},
      {"both in 30 MB", 30000, "big/big.go", &bigGo, "pkg/i18n/locales/big.json", &bigJson, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    t.project();
    t.write("a.go", "package a\n\nvar _ = T(\"nav.home\")\n");
    if (c.goFile != nullptr) t.write(c.goFile, *c.goSource);
    if (c.jsonFile != nullptr) t.write(c.jsonFile, *c.json);
    RunSetup setup;
    setup.addressSpace = c.kib * 1024;
    RunResult r = runTolvikWith(t.root(), {"./..."}, setup);
    if (c.line != nullptr) {
      EXPECT_EQ(r.err, c.line);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.status, 2);
    } else {
      expectErrorLine(r, "Error ", ": out of memory\n");
      EXPECT_TRUE(r.err.ends_with(": out of memory\n")) << r.err;
    }
  }
}

TEST(HostileInput, AReportThatCannotBeWrittenFailsTheRun) {
  // /dev/full takes nothing: every write fails with ENOSPC. The report would have listed a
  // missing key (status 1); losing it must not pass for either outcome.
  for (const char* key : {"nav.home", "nav.missing"}) {
    SCOPED_TRACE(key);
    TempTree t;
    t.project();
    t.write("a.go", std::string("package a\n\nvar _ = T(\"") + key + "\")\n");
    RunSetup setup;
    setup.stdoutPath = "/dev/full";
    RunResult r = runTolvikWith(t.root(), {"./..."}, setup);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "Error writing report: write /dev/stdout: " + sysMessage(ENOSPC) + "\n");
    EXPECT_EQ(r.status, 2);
  }
}

TEST(HostileInput, ANonBlockingStandardOutputGetsTheWholeReport) {
  // A report far larger than a pipe holds: each write that finds the pipe full must wait for the
  // reader rather than fail or drop what it had.
  TempTree t;
  t.project();
  std::string src = "package a\n\nvar _ = []string{\n";
  std::vector<std::string> missing;
  for (int i = 0; i < 20000; ++i) {
    src += "\tT(\"missing.key." + std::to_string(i) + "\"),\n";
    missing.push_back("a.go:" + std::to_string(i + 4) + ": T(\"missing.key." + std::to_string(i) + "\")");
  }
  src += "}\n";
  t.write("a.go", src);
  RunSetup setup;
  setup.nonBlockingStdout = true;
  RunResult r = runTolvikWith(t.root(), {"./..."}, setup);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == report(20000, 20000, 0, 0, missing)) << "the report differs; " << r.out.size() << " bytes";
  EXPECT_EQ(r.status, 1);
}

TEST(HostileInput, FileNamesThatAreNotTextArePrintedAsTheyAre) {
  TempTree t;
  t.project();
  t.write("nl\nname.go", "package a\n\nvar _ = T(\"m.nl\")\n");
  t.write("bad\xff\xfename.go", "package a\n\nvar _ = T(\"m.bad\")\n");
  t.write("dir\tx\n/a\x01.go", "package b\n\n\nvar _ = T(\"m.dir\")\n");
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, report(3, 3, 0, 0,
                          {"bad\xff\xfename.go:3: T(\"m.bad\")", "dir\tx\n/a\x01.go:4: T(\"m.dir\")",
                           "nl\nname.go:3: T(\"m.nl\")"}));
  EXPECT_EQ(r.status, 1);
}

TEST(HostileInput, KeysThatAreNotPlainTextAreQuoted) {
  TempTree t;
  t.project();
  t.write("a.go",
          "package a\n\nvar _ = []string{\n"
          "\tT(`two\nlines`),\n"                // a raw key holding a newline
          "\tT(\"tab\there\"),\n"               // a tab written as itself
          "\tT(\"nb\xc2\xa0sp\xe2\x80\x8bzw\xe2\x80\xa8ls\"),\n"  // U+00A0, U+200B, U+2028
          "\tT(\"esc\\xff\\u00e9\"),\n"         // escapes as written
          "\tT(`cr\r\nlf`),\n"                  // a raw key's carriage return is dropped
          "\tT(\"\xf0\x9f\x98\x80 \xf3\xa0\x80\x81\"),\n"  // U+1F600 printable, U+E0001 not
          "}\n");
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, report(6, 6, 0, 0,
                          {"a.go:4: T(\"two\\nlines\")", "a.go:6: T(\"tab\\there\")",
                           "a.go:7: T(\"nb\\u00a0sp\\u200bzw\\u2028ls\")", "a.go:8: T(\"esc\\\\xff\\\\u00e9\")",
                           "a.go:9: T(\"cr\\nlf\")", "a.go:11: T(\"\xf0\x9f\x98\x80 \\U000e0001\")"}));
  EXPECT_EQ(r.status, 1);
}

TEST(HostileInput, InvalidUtf8InSourceIsASyntaxError) {
  TempTree t;
  t.project();
  t.write("a.go", "package a\n\nvar _ = T(\"bad\xffkey\")\n");
  RunResult r = runTolvik(t.root(), {"./..."});
  // The toolchain: "a.go:3:16: illegal UTF-8 encoding".
  expectErrorLine(r, "Error scanning packages: scanning .: a.go:3:", "illegal UTF-8 encoding");
}

TEST(HostileInput, FilesTheToolchainRejectsFailTheScan) {
  // Found by differential fuzzing against gofmt, which rejects each of these; a usage found in
  // such a file would be a wrong result. First, a trailing comma before the closing bracket of
  // brackets that follow a field, parameter or type parameter name ("expected operand, found
  // ']'", "mixed named and unnamed parameters", "all type parameters must be named"); then a type
  // literal, bare or in parentheses, indexed or sliced ("expected expression").
  const char* cases[] = {
      "type D struct{ e [4,]int }",
      "type D struct{ e [4,] }",
      "func f(e [4,]int) {}",
      "func f(e [int,]) {}",
      "func f(P[K, V,]) {}",
      "func f(e []int, g [4,]int) {}",
      "type I interface{ m(e [4,]int) }",
      "var f func(e [4,]int)",
      "func f[T any](e [4,]T) {}",
      "type T[P [4,]int] struct{}",
      "var _ = [](l)[:]",
      "var _ = [](int)[0:1]",
      "var _ = [2](l)[1]",
      "var _ = map[k](v)[:]",
      "var _ = ([]int)[0]",
      "var _ = (map[int]int)[0]",
      "var _ = (chan int)[0]",
      "var _ = (func())[0]",
      "var _ = (struct{})[0]",
      "func f() { _ = ([]int)[0] }",
  };
  for (const char* decl : cases) {
    SCOPED_TRACE(decl);
    TempTree t;
    t.project();
    t.write("a.go", std::string("package a\n\n") + decl + "\n\nvar _ = T(\"nav.home\")\n");
    RunResult r = runTolvik(t.root(), {"./..."});
    expectErrorLine(r, "Error scanning packages: scanning .: a.go:3:", "");
  }
}

TEST(HostileInput, FilesTheToolchainAcceptsAreScanned) {
  // Found by differential fuzzing against gofmt, which accepts each of these: brackets after an
  // embedded field's or an unnamed parameter's type name may hold expressions after the first
  // comma. Rejecting them would stop the whole run.
  const char* cases[] = {
      "type _ struct{ T[g, t{}] }",
      "type _ struct{ T[int, []int{}] }",
      "type _ struct{ T[g, f()] }",
      "type _ struct{ T[g, 1+2] }",
      "func f(T[g, t{}])",
  };
  for (const char* decl : cases) {
    SCOPED_TRACE(decl);
    TempTree t;
    t.project();
    t.write("a.go", std::string("package a\n\n") + decl + "\n\nvar _ = T(\"nav.home\")\n");
    RunResult r = runTolvik(t.root(), {"./..."});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, report(1, 1, 0, 1, {}));
    EXPECT_EQ(r.status, 0);
  }
}

TEST(HostileInput, LocaleNamesThatAreNotTextMatchWhatTheyDecodeTo) {
  // A byte outside UTF-8 in a member name reads as U+FFFD; an escaped newline is a newline, which
  // a raw Go key can hold too.
  TempTree t;
  t.project("{\"bad\xff\": \"x\", \"two\\nlines\": \"y\", \"nul\\u0000\": \"z\"}");
  t.write("a.go", "package a\n\nvar _ = []string{T(\"bad\xef\xbf\xbd\"), T(`two\nlines`), T(\"nul\\u0000\"), T(\"bad\\xff\")}\n");
  RunResult r = runTolvik(t.root(), {"./..."});
  EXPECT_EQ(r.err, "");
  // The raw key's newline puts the calls after it on line 4.
  EXPECT_EQ(r.out, report(4, 4, 0, 2, {"a.go:4: T(\"nul\\\\u0000\")", "a.go:4: T(\"bad\\\\xff\")"}));
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace tolvik::e2e
