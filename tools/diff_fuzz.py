#!/usr/bin/env python3
"""Differential fuzzing of our Go parser against the toolchain's.

Takes real Go files, mutates them (byte and token insertions, deletions, swaps and duplications,
from a seeded RNG), and asks both our parse checker and go/parser (ParseFile in its default mode,
through tools/goparse_oracle, built here) whether each mutant parses. Prints the number of
agreements and disagreements, groups the disagreements into classes by the verdicts and the first
message, and saves every disagreeing mutant with a note of how it was made. For the mutants both
reject it compares our error line with go/parser's first error (positions physical on both
sides) and prints the tally: the same "line:col: message", the same position in other words,
another position (those mutants are saved too, as error-*.go). With --minimize, one mutant per
class is also reduced to a small reproducer. Exits 1 on any verdict disagreement, on any file that
breaks the rule between the checker's two passes, and on any error line that differs and whose
mutant is not in the allow-list (--allowed; keyed by the first 16 hex digits of its SHA-256).

  tools/diff_fuzz.py --checker build/release/tools/parse_check -n 20000 --seed 1 --out /tmp/diff

With --lines, the mutants are instead real files with translation calls and line directives
injected, and for those both parsers accept, the lines the whole tool reports for each call are
compared with the lines the Go standard library's parser gives (fuzz/callsites/main.go):

  tools/diff_fuzz.py --lines --tool build/release/validate/tolvik --checker ... -n 5000 --out /tmp/l

The checker is tools/parse_check: it prints "accept PATH" or "reject PATH<TAB>LINE:COL: MESSAGE"
for each file named on its command line, as the oracle does, and exits 1 when a file breaks the
rule that the parser rejects it exactly when the error pass finds an error.
"""

import argparse
import collections
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

# Tokens worth inserting: every keyword and operator, and literals of each kind, malformed ones
# included.
TOKEN_POOL = (
    "break case chan const continue default defer else fallthrough for func go goto if import "
    "interface map package range return select struct switch type var "
    "+ - * / % & | ^ << >> &^ += -= *= /= %= &= |= ^= <<= >>= &^= && || <- ++ -- == < > = ! ~ "
    "!= <= >= := ... ( ) [ ] { } , ; . : "
    "x _ T i18n.T int string any comparable iota nil true "
    "0 1 07 09 0x 0x1p-2 0x1.0 1e 1_000 1__0 0b2 0o8 1.5i 'a' '' 'ab' '\\q' \"s\" \"\\q\" `raw` \"\\xzz\" "
    "/* */ // \n \t"
).split(" ") + ["\n", "\t", " ", "/*c*/", "//c\n", "\"unterminated", "`unterminated", "\u00e9", "\u00a0", "\ufeff"]
# Short runs of these are inserted together: the corners of the grammar where brackets, type
# arguments, composite literals and conversions meet.
BRACKET_POOL = "[ ] ( ) { } , * ~ | . ... <- chan func interface struct map T int x 0 _ any :".split(" ")
INTERESTING_BYTES = b"\x00\n\r\t ;,.:(){}[]<>=!+-*/%&|^~\"'`\\_0x9aZ\x7f\x80\xc3\xe2\xef\xbb\xbf\xff"

TOKEN_RE = re.compile(
    rb"[ \t]+|\r?\n|//[^\n]*|/\*.*?\*/|`[^`]*`|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'|"
    rb"[A-Za-z_\x80-\xff][A-Za-z0-9_\x80-\xff]*|[0-9][0-9A-Za-z_.]*(?:[eEpP][+-][0-9_]+)?|"
    rb"\.\.\.|<<=|>>=|&\^=|&\^|<<|>>|&&|\|\||<-|\+\+|--|==|!=|<=|>=|:=|[-+*/%&|^]=|.",
    re.S,
)


def tokens(src):
    return [m.group(0) for m in TOKEN_RE.finditer(src)]


def mutate(src, rng):
    """One mutation of src; returns (new source, description)."""
    kind = rng.choice(
        ["byte-insert", "byte-delete", "byte-swap", "byte-replace", "token-insert", "token-delete", "token-swap",
         "token-duplicate", "token-move", "token-run", "line-delete", "line-duplicate"])
    if kind.startswith("byte"):
        if not src:
            return bytes([rng.choice(INTERESTING_BYTES)]), "byte-insert at 0"
        i = rng.randrange(len(src))
        if kind == "byte-insert":
            b = rng.choice(INTERESTING_BYTES)
            return src[:i] + bytes([b]) + src[i:], "byte-insert %r at %d" % (bytes([b]), i)
        if kind == "byte-delete":
            return src[:i] + src[i + 1:], "byte-delete %r at %d" % (src[i:i + 1], i)
        if kind == "byte-replace":
            b = rng.choice(INTERESTING_BYTES)
            return src[:i] + bytes([b]) + src[i + 1:], "byte-replace %r by %r at %d" % (src[i:i + 1], bytes([b]), i)
        if i + 1 < len(src):
            return src[:i] + src[i + 1:i + 2] + src[i:i + 1] + src[i + 2:], "byte-swap at %d" % i
        return src, "nothing"
    if kind.startswith("line"):
        lines = src.split(b"\n")
        i = rng.randrange(len(lines))
        if kind == "line-delete":
            return b"\n".join(lines[:i] + lines[i + 1:]), "line-delete %d" % (i + 1)
        return b"\n".join(lines[:i + 1] + lines[i:]), "line-duplicate %d" % (i + 1)
    toks = tokens(src)
    # Mutate only tokens that carry meaning, so that most mutations are not whitespace churn.
    solid = [k for k, t in enumerate(toks) if not t.isspace()]
    if not solid:
        return src + b"x", "append x"
    k = rng.choice(solid)
    if kind == "token-run":
        run = " ".join(rng.choice(BRACKET_POOL) for _ in range(rng.randint(2, 5))).encode()
        toks.insert(k, run)
        desc = "token-run %r before token %d" % (run, k)
    elif kind == "token-insert":
        t = rng.choice(TOKEN_POOL).encode()
        sep = rng.choice([b" ", b"", b"\n"])
        toks.insert(k, t + sep)
        desc = "token-insert %r before token %d (%r)" % (t, k, toks[k + 1])
    elif kind == "token-delete":
        desc = "token-delete %d (%r)" % (k, toks[k])
        del toks[k]
    elif kind == "token-duplicate":
        toks.insert(k, toks[k])
        desc = "token-duplicate %d (%r)" % (k, toks[k])
    elif kind == "token-move":
        j = rng.choice(solid)
        t = toks.pop(k)
        toks.insert(min(j, len(toks)), t)
        desc = "token-move %d (%r) to %d" % (k, t, j)
    else:
        # Adjacent solid tokens most of the time, any two otherwise.
        pos = solid.index(k)
        j = solid[pos + 1] if pos + 1 < len(solid) and rng.random() < 0.7 else rng.choice(solid)
        toks[k], toks[j] = toks[j], toks[k]
        desc = "token-swap %d (%r) and %d (%r)" % (k, toks[j], j, toks[k])
    return b"".join(toks), desc


def parse_verdicts(text, wanted):
    """{path: error line or None} from lines "accept PATH" / "reject PATH<TAB>LINE:COL: MESSAGE"."""
    out = {}
    for line in text.decode("utf-8", "replace").splitlines():
        verdict, _, rest = line.partition(" ")
        path, _, error = rest.partition("\t")
        if path in wanted and verdict in ("accept", "reject"):
            out[path] = None if verdict == "accept" else (error or "rejected")
    return out


def oracle_rejects(paths, oracle):
    """The subset of paths go/parser (default mode, tools/goparse_oracle) rejects, with each one's
    first error."""
    proc = subprocess.run([oracle, "-j", "1"] + paths, capture_output=True)
    found = parse_verdicts(proc.stdout, set(paths))
    if proc.returncode != 0 or len(found) != len(paths):
        raise RuntimeError("goparse_oracle failed (status %d): %s" % (proc.returncode, proc.stderr.decode()[-500:]))
    return {p: e for p, e in found.items() if e is not None}


RULE_BROKEN = []  # parse_check's lines for files that break the rule between its two passes


def ours_rejects(paths, checker):
    """The subset of paths our checker rejects, with each one's message."""
    proc = subprocess.run([checker] + paths, capture_output=True)
    wanted = set(paths)
    found = parse_verdicts(proc.stdout, wanted)
    errors = {p: e for p, e in found.items() if e is not None}
    if proc.returncode == 1:
        RULE_BROKEN.extend(proc.stderr.decode("utf-8", "replace").splitlines())
    missing = wanted - set(found)
    if missing or proc.returncode not in (0, 1):
        # A crash or hang of the checker: every file it did not answer for is a finding.
        for p in missing or wanted:
            errors[p] = "CHECKER DID NOT ANSWER (exit status %d): %s" % (
                proc.returncode, proc.stderr.decode("utf-8", "replace")[-300:])
    return errors


def verdicts(paths, checker, oracle, jobs, batch=200):
    """{path: (our error or None, go/parser's error or None)}."""
    batches = [paths[i:i + batch] for i in range(0, len(paths), batch)]
    ours, theirs = {}, {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for res in pool.map(lambda b: ours_rejects(b, checker), batches):
            ours.update(res)
        for res in pool.map(lambda b: oracle_rejects(b, oracle), batches):
            theirs.update(res)
    return {p: (ours.get(p), theirs.get(p)) for p in paths}


def build_oracle(work):
    here = os.path.dirname(os.path.abspath(__file__))
    binary = os.path.join(work, "goparse_oracle")
    subprocess.run(["go", "build", "-o", binary, "main.go"], cwd=os.path.join(here, "goparse_oracle"), check=True,
                   env=dict(os.environ, GO111MODULE="off", GOFLAGS=""))
    return binary


def file_key(path):
    """The allow-list's key of a file: the first 16 hex digits of its SHA-256."""
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def load_allowed(path):
    """{key: reason} from lines "KEY LABEL REASON"; '#' starts a comment line."""
    allowed = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split(None, 2)
                if len(parts) >= 3 and not line.startswith("#"):
                    allowed[parts[0]] = parts[2].strip()
    return allowed


def normalise(message):
    """A class key from an error message: position dropped, names and literals generalised."""
    m = re.sub(r"^\s*\d+:\d+:\s*", "", message or "")
    m = re.sub(r"'[^']*'", "'X'", m)
    m = re.sub(r"\"[^\"]*\"", "\"X\"", m)
    m = re.sub(r"\bfound [^,]+$", "found X", m)
    m = re.sub(r"U\+[0-9A-F]+", "U+X", m)
    m = re.sub(r"\b\d+\b", "N", m)
    return m.strip()


POSITION_RE = re.compile(r"^(\d+:\d+): ")


def error_tally(results, allowed, keys=None):
    """Compares the first error line of the files both reject: {"rejected", "same", "words",
    "position", "allowed"} counts and, for the two kinds of difference, the files that show them
    (those in the allow-list apart, under "allowed")."""
    tally = collections.Counter()
    differ = {"words": [], "position": [], "allowed": []}
    for p, (o, t) in results.items():
        if o is None or t is None:
            continue
        tally["rejected"] += 1
        if o == t:
            tally["same"] += 1
            continue
        po, pt = POSITION_RE.match(o), POSITION_RE.match(t)
        kind = "words" if po and pt and po.group(1) == pt.group(1) else "position"
        tally[kind] += 1
        if (keys[p] if keys else file_key(p)) in allowed:
            tally["allowed"] += 1
            differ["allowed"].append(p)
        else:
            differ[kind].append(p)
    return tally, differ


def print_tally(tally, differ, results, label, keys=None):
    n = tally["rejected"]
    pct = lambda k: 100.0 * tally[k] / n if n else 0.0
    print("error lines (%s): rejected %d  same line:col: message %d (%.2f%%)  same position, other words %d (%.2f%%)"
          "  other position %d (%.2f%%)  of the differences, in the allow-list: %d" % (
              label, n, tally["same"], pct("same"), tally["words"], pct("words"), tally["position"],
              pct("position"), tally["allowed"]))
    for kind in ("position", "words"):
        for p in sorted(differ[kind])[:20]:
            o, t = results[p]
            key = keys[p] if keys else file_key(p)
            print("  %-8s %s %s\n    ours: %s\n    go:   %s" % (kind, key, os.path.basename(p), o, t))


def classify(ours, theirs):
    if ours is None:
        return "we accept, go/parser rejects: " + normalise(theirs)
    return "we reject, go/parser accepts: " + normalise(ours)


def minimize(src, still_fails, budget=4000):
    """Delta debugging over lines, then tokens, then bytes, keeping still_fails(src) true."""
    calls = [0]

    def test(candidate):
        if calls[0] >= budget:
            return False
        calls[0] += 1
        return still_fails(candidate)

    for split, join in ((lambda s: s.split(b"\n"), b"\n".join), (tokens, b"".join),
                        (lambda s: [bytes([c]) for c in s], b"".join)):
        parts = split(src)
        n = 2
        while len(parts) >= 2:
            chunk = max(1, len(parts) // n)
            reduced = False
            for start in range(0, len(parts), chunk):
                candidate = parts[:start] + parts[start + chunk:]
                if test(join(candidate)):
                    parts = candidate
                    n = max(n - 1, 2)
                    reduced = True
                    break
            if not reduced:
                if chunk == 1:
                    break
                n = min(len(parts), n * 2)
        src = join(parts)
    return src


def inject(src, rng, counter):
    """Inserts a translation call or a line directive into src; returns (new source, description)."""
    lines = src.split(b"\n")
    kind = rng.choice(["top-call", "top-call", "stmt-call", "stmt-call", "multiline-call", "line-comment",
                       "block-directive", "block-directive-inline"])
    counter[0] += 1
    key = b'"kz%d"' % counter[0]
    if kind == "top-call":
        cands = [i for i, l in enumerate(lines) if re.match(rb"(func|var|type|const) ", l)] + [len(lines)]
        i = rng.choice(cands)
        callee = rng.choice([b"T", b"i18n.T", b"_", b"i18n._"])
        lines.insert(i, b"var _ = " + callee + b"(" + key + b")")
    elif kind == "stmt-call":
        cands = [i for i, l in enumerate(lines) if re.match(rb"\t+(return\b|if |for |_ = |[a-z]+ :?= )", l)]
        if not cands:
            return src, "nothing"
        i = rng.choice(cands)
        indent = re.match(rb"\t+", lines[i]).group(0)
        lines.insert(i, indent + b"_ = T(" + key + b")")
    elif kind == "multiline-call":
        cands = [i for i, l in enumerate(lines) if re.match(rb"(func|var|type|const) ", l)] + [len(lines)]
        i = rng.choice(cands)
        form = rng.choice([b"var _ = i18n.\n\tT(\n\t\t" + key + b",\n\t)",
                           b"var _ = T(" + key + b", `raw\nstring\n`)",
                           b"var _ = []string{`a\nb`, T(" + key + b"), /* c\nd */ T(" + key + b"+\"x\")}",
                           b"var _ = /*\n*/ T(" + key + b")"])
        lines.insert(i, form)
    elif kind == "line-comment":
        i = rng.randrange(len(lines) + 1)
        # Exactly 1 << 30 is left out: go/parser rejects it, which is a known, reported difference.
        n = rng.choice([1, 2, 10, 99999, (1 << 30) - 1, (1 << 30) + 1, rng.randrange(1, 5000)])
        name = rng.choice([b"gen.go", b"", b"/abs/path.go", b"c:\\win.go", b"a:b.go"])
        tail = rng.choice([b"", b":%d" % rng.randrange(1, 200)])
        lines.insert(i, b"//line " + name + b":%d" % n + tail)
    else:
        # /*line*/ at the start of a top-level declaration or after a token inside a line.
        n = rng.choice([1, 7, 500, rng.randrange(1, 100000)])
        d = b"/*line x.go:%d" % n + rng.choice([b"", b":1", b":40"]) + b"*/"
        cands = [i for i, l in enumerate(lines) if l.strip()]
        if not cands:
            return src, "nothing"
        i = rng.choice(cands)
        if kind == "block-directive":
            lines[i] = d + lines[i]
        else:
            toks = tokens(lines[i])
            k = rng.randrange(len(toks) + 1)
            lines[i] = b"".join(toks[:k]) + d + b"".join(toks[k:])
    return b"\n".join(lines), kind


def callsites(paths, binary):
    proc = subprocess.run([binary] + paths, capture_output=True, check=True)
    found = collections.Counter()
    for line in proc.stdout.decode("utf-8", "replace").splitlines():
        parts = line.split("\t")
        if parts[0] != "ERROR" and re.fullmatch(r'"kz\d+"', parts[2]):
            found[(parts[0], int(parts[1]), parts[2])] += 1
    return found


def reported(root, tool):
    """The missing message keys the whole tool reports for the tree at root."""
    proc = subprocess.run([os.path.abspath(tool), "./..."], cwd=root, capture_output=True, env=dict(os.environ, PWD=root))
    if proc.returncode not in (0, 1):
        raise RuntimeError("tolvik failed (status %d): %s" % (proc.returncode, proc.stderr.decode()[:500]))
    found = collections.Counter()
    for line in proc.stdout.decode("utf-8", "replace").splitlines():
        m = re.fullmatch(r'  (.*):(\d+): T\(("kz\d+")\)', line)
        if m:
            found[(os.path.join(root, m.group(1)), int(m.group(2)), m.group(3))] += 1
    return found


def lines_mode(args, sources, rng, work):
    callsites_bin = os.path.join(work, "callsites")
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run(["go", "build", "-o", callsites_bin, os.path.join(here, "..", "fuzz", "callsites", "main.go")],
                   check=True, env=dict(os.environ, GO111MODULE="off"))
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "pkg", "i18n", "locales"))
    with open(os.path.join(tree, "go.mod"), "w") as f:
        f.write("module example.com/difffuzz\n")
    counter = [0]
    paths, notes = [], {}
    for i in range(args.n):
        origin = rng.choice(sources)
        with open(origin, "rb") as f:
            src = f.read()
        steps = []
        for _ in range(rng.randint(1, max(1, args.max_mutations))):
            src, desc = inject(src, rng, counter)
            steps.append(desc)
        d = os.path.join(tree, "d%06d" % i)
        os.makedirs(d)
        p = os.path.join(d, "x.go")
        with open(p, "wb") as f:
            f.write(src)
        paths.append(p)
        notes[p] = (origin, steps)
    results = verdicts(paths, args.checker, args.oracle, args.jobs)
    accept_disagree = [p for p in paths if (results[p][0] is None) != (results[p][1] is None)]
    both = [p for p in paths if results[p][0] is None and results[p][1] is None]
    os.makedirs(args.out, exist_ok=True)
    classes = collections.defaultdict(list)
    for p in accept_disagree:
        o, t = results[p]
        classes[classify(o, t)].append(p)
        name = "accept-" + os.path.basename(os.path.dirname(p)) + ".go"
        shutil.copy(p, os.path.join(args.out, name))
        with open(os.path.join(args.out, name + ".txt"), "w") as f:
            f.write("origin: %s\ninjections: %s\nours:  %s\ngo:    %s\n" % (
                notes[p][0], notes[p][1], o or "accepted", t or "accepted"))
    rejected_results = {p: r for p, r in results.items() if r[0] is not None and r[1] is not None}
    for p in rejected_results:
        if p not in accept_disagree:
            o, t = rejected_results[p]
            if o != t:
                name = "error-" + os.path.basename(os.path.dirname(p)) + ".go"
                shutil.copy(p, os.path.join(args.out, name))
                with open(os.path.join(args.out, name + ".txt"), "w") as f:
                    f.write("origin: %s\ninjections: %s\nours:  %s\ngo:    %s\n" % (notes[p][0], notes[p][1], o, t))
    # The tally reads the files, which go next.
    tally_keys = {p: file_key(p) for p in rejected_results}
    for p in paths:
        if p not in both:
            shutil.rmtree(os.path.dirname(p))
    want = collections.Counter()
    for i in range(0, len(both), 200):
        want.update(callsites(both[i:i + 200], callsites_bin))
    got = reported(tree, args.tool)
    bad = sorted({k[0] for k in (want - got) + (got - want)})
    os.makedirs(args.out, exist_ok=True)
    for p in bad:
        name = os.path.basename(os.path.dirname(p)) + ".go"
        shutil.copy(p, os.path.join(args.out, name))
        origin, steps = notes[p]
        w = sorted((l, k) for (f, l, k), c in want.items() if f == p for _ in range(c))
        g = sorted((l, k) for (f, l, k), c in got.items() if f == p for _ in range(c))
        with open(os.path.join(args.out, name + ".txt"), "w") as f:
            f.write("origin: %s\ninjections: %s\ngo/parser: %s\ntolvik:    %s\n" % (origin, steps, w, g))
    print("mutants: %d  accepted by both: %d  accept/reject disagreements: %d" % (
        len(paths), len(both), len(accept_disagree)))
    tally, differ = error_tally(rejected_results, load_allowed(args.allowed), tally_keys)
    print_tally(tally, differ, rejected_results, "mutants with directives", tally_keys)
    unlisted = len(differ["words"]) + len(differ["position"])
    print("calls compared: %d (go/parser) vs %d (tolvik)  files whose calls or lines differ: %d" % (
        sum(want.values()), sum(got.values()), len(bad)))
    for cls, members in sorted(classes.items(), key=lambda kv: -len(kv[1])):
        print("  %5d  %s   e.g. accept-%s.go" % (len(members), cls, os.path.basename(os.path.dirname(members[0]))))
    for p in bad[:10]:
        print("  lines differ: " + os.path.basename(os.path.dirname(p)) + ".go")
    for line in RULE_BROKEN:
        print("  " + line)
    return 0 if not bad and not accept_disagree and not RULE_BROKEN and not unlisted else 1


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--checker", required=True, help="our parse checker (tools/parse_check)")
    ap.add_argument("--allowed", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "error_lines_allowed.txt"),
                    help="reviewed error-line differences (lines: SHA256-PREFIX LABEL REASON)")
    ap.add_argument("--src", default="/usr/lib/go-1.19/src", help="tree of Go files to mutate")
    ap.add_argument("-n", type=int, default=20000, help="number of mutants")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--max-mutations", type=int, default=3,
                    help="mutations per mutant, 1 to this; 0 compares every source file as it is (-n ignored)")
    ap.add_argument("--max-size", type=int, default=16384, help="largest source file taken, bytes")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--out", required=True, help="directory for the disagreeing mutants")
    ap.add_argument("--minimize", action="store_true", help="reduce one mutant per class")
    ap.add_argument("--lines", action="store_true", help="compare the lines of injected calls (needs --tool)")
    ap.add_argument("--tool", help="the tolvik binary, for --lines")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="tolvik-diff-fuzz-")
    args.oracle = build_oracle(work)
    rng = random.Random(args.seed)
    sources = []
    for root, dirs, files in os.walk(args.src):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(".go") or args.max_mutations == 0:
                p = os.path.join(root, f)
                if os.path.getsize(p) <= args.max_size:
                    sources.append(p)
    if not sources:
        sys.exit("diff_fuzz: no Go file of at most %d bytes under %s" % (args.max_size, args.src))

    os.makedirs(args.out, exist_ok=True)
    try:
        if args.lines:
            if not args.tool:
                sys.exit("diff_fuzz: --lines needs --tool")
            return lines_mode(args, sources, rng, work)
        notes, paths = {}, []
        count = len(sources) if args.max_mutations == 0 else args.n
        for i in range(count):
            origin = sources[i] if args.max_mutations == 0 else rng.choice(sources)
            with open(origin, "rb") as f:
                src = f.read()
            steps = []
            for _ in range(rng.randint(1, args.max_mutations) if args.max_mutations > 0 else 0):
                src, desc = mutate(src, rng)
                steps.append(desc)
            p = os.path.join(work, "m%06d.go" % i)
            with open(p, "wb") as f:
                f.write(src)
            paths.append(p)
            notes[p] = (origin, steps)

        results = verdicts(paths, args.checker, args.oracle, args.jobs)
        agree = sum(1 for o, t in results.values() if (o is None) == (t is None))
        both_ok = sum(1 for o, t in results.values() if o is None and t is None)
        classes = collections.defaultdict(list)
        for p in paths:
            o, t = results[p]
            if (o is None) != (t is None):
                classes[classify(o, t)].append(p)
                name = os.path.basename(p)
                shutil.copy(p, os.path.join(args.out, name))
                origin, steps = notes[p]
                with open(os.path.join(args.out, name + ".txt"), "w") as f:
                    f.write("origin: %s\nmutations:\n  %s\nours:  %s\ngo:    %s\n" % (
                        origin, "\n  ".join(steps), o or "accepted", t or "accepted"))
        disagree = len(paths) - agree
        print("mutants: %d  agreements: %d (both accept %d, both reject %d)  disagreements: %d" % (
            len(paths), agree, both_ok, agree - both_ok, disagree))
        print("seed %d, sources %d files under %s, mutants saved in %s" % (args.seed, len(sources), args.src, args.out))
        tally, differ = error_tally(results, load_allowed(args.allowed))
        print_tally(tally, differ, results, "mutants")
        for kind in ("position", "words"):
            for p in differ[kind]:
                name = "error-" + kind + "-" + os.path.basename(p)
                shutil.copy(p, os.path.join(args.out, name))
                with open(os.path.join(args.out, name + ".txt"), "w") as f:
                    f.write("origin: %s\nmutations:\n  %s\nours:  %s\ngo:    %s\n" % (
                        notes[p][0], "\n  ".join(notes[p][1]), results[p][0], results[p][1]))
        for cls, members in sorted(classes.items(), key=lambda kv: -len(kv[1])):
            print("  %5d  %s   e.g. %s" % (len(members), cls, os.path.basename(members[0])))
            if args.minimize:
                first = members[0]
                with open(first, "rb") as f:
                    src = f.read()
                want_ours = results[first][0] is None
                probe = os.path.join(work, "probe.go")

                def still_fails(candidate):
                    with open(probe, "wb") as f:
                        f.write(candidate)
                    o, t = verdicts([probe], args.checker, args.oracle, 1)[probe]
                    return (o is None) == want_ours and (t is None) != want_ours and classify(o, t) == cls

                small = minimize(src, still_fails)
                base = os.path.join(args.out, "min-" + os.path.basename(first))
                with open(base, "wb") as f:
                    f.write(small)
                print("         minimal (%d bytes, %s): %r" % (len(small), os.path.basename(base), small[:300]))
        for line in RULE_BROKEN:
            print("  " + line)
        unlisted = len(differ["words"]) + len(differ["position"])
        if unlisted:
            print("%d error lines differ from go/parser's and are not in %s" % (unlisted, args.allowed))
        return 0 if disagree == 0 and not RULE_BROKEN and not unlisted else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
