#!/usr/bin/env python3
"""Our Go parser against Go's own on files from the grammar-directed generator.

  tools/grammar_compare.py --checker build/test/tools/parse_check [--seed 1] [--count 5000]
                           [--mode valid|near-miss|mix] [-j N] [--out DIR] [--reduce] [--keep DIR]

Generates --count files of --seed (tools/go_grammar_gen.py; --mode mix: half of them near misses),
asks parse_check and go/parser (tools/goparse_oracle, built with `go build` on the first run) for
each file's verdict, and prints how many files each accepts and how many verdicts differ. Exits 1
when one does or when parse_check names a file that breaks the rule between its two passes, 0
otherwise, and 77 when `go` is not installed.

For the files both reject, it also tallies the error lines: the same "line:col: message" as Go's
first error in its default mode, the same position in other words, another position.

--out DIR saves each file whose verdicts differ, grouped into classes by the direction and the
rejecting side's message, and (as error-FILE.go) up to 50 files both reject with other error
lines; with --reduce one file of each class is reduced to a small one that keeps the difference
(DIR/class-N.go). --keep DIR keeps every generated file, and DIR/oracle.txt with go/parser's line
for each ("accept PATH" or "reject PATH<TAB>line:col: message"), ours in DIR/ours.txt.

The developer's long run, a million files over several seeds (see doc/grammar-generator.md):

  for s in 1 2 3 4 5; do tools/grammar_compare.py --checker build/release/tools/parse_check \\
      --seed $s --count 200000 --mode mix -j 8 --out /tmp/gg-$s --reduce; done
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import go_grammar_gen  # noqa: E402

from multiprocessing import Pool  # noqa: E402


def build_oracle(workdir):
    """Builds tools/goparse_oracle into workdir; returns its path, or None without go."""
    go = shutil.which("go")
    if go is None:
        return None
    exe = os.path.join(workdir, "goparse_oracle")
    # A cache of its own: the user's may not be writable (Debian's Go ships the standard library
    # built, so this costs well under a second).
    env = dict(os.environ, GO111MODULE="off", GOCACHE=os.path.join(workdir, "gocache"))
    env.setdefault("HOME", workdir)
    subprocess.run([go, "build", "-o", exe, "main.go"], cwd=os.path.join(HERE, "goparse_oracle"), env=env, check=True)
    return exe


def run_oracle(oracle, paths, jobs):
    """go/parser's {path: (verdict, error line or None)}."""
    out = subprocess.run([oracle, "-j", str(jobs)], input="\n".join(paths) + "\n", capture_output=True, text=True,
                         encoding="utf-8", errors="surrogateescape")
    if out.returncode != 0:
        sys.exit("goparse_oracle failed: " + out.stderr)
    result = {}
    for line in out.stdout.splitlines():
        verdict, _, rest = line.partition(" ")
        path, _, err = rest.partition("\t")
        result[path] = (verdict, err or None)
    return result


def run_checker(checker, paths, jobs):
    """parse_check's {path: (verdict, error line or None)}, and {path: complaint} for the files
    that break the rule between its two passes (named on its standard error)."""
    batches = [paths[i:i + 200] for i in range(0, len(paths), 200)]
    result, broken = {}, {}
    procs = []

    def drain(proc):
        stdout, stderr = proc.communicate()
        for line in stdout.splitlines():
            verdict, _, rest = line.partition(" ")
            path, _, err = rest.partition("\t")
            result[path] = (verdict, err or None)
        for line in stderr.splitlines():
            # "PATH: what is wrong"; our paths hold no ":".
            path, _, what = line.partition(":")
            broken.setdefault(path, what.strip())

    for b in batches:
        procs.append(subprocess.Popen([checker] + b, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                      encoding="utf-8", errors="surrogateescape"))
        if len(procs) >= jobs:
            drain(procs.pop(0))
    for p in procs:
        drain(p)
    return result, broken


def message_of(err):
    """The words of an error line, its position left out."""
    if not err:
        return ""
    m = re.match(r"\d+:\d+: (.*)", err)
    return m.group(1) if m else err


def class_key(ours, theirs):
    """Differences of one cause: the same direction, the same words from the side that rejects
    (with the token it found left out, which varies)."""
    if ours[0] == "reject":
        words, who = message_of(ours[1]), "ours"
    else:
        words, who = message_of(theirs[1]), "go"
    words = re.sub(r", found .*", ", found X", words)
    return "%s accepts, %s rejects: %s" % ("go" if who == "ours" else "ours", who, words)


# --- reduction

TOKEN_RE = re.compile(
    r"[ \t\r]+|\n|//[^\n]*|/\*.*?\*/|`[^`]*`|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'|"
    r"[^\W\d]\w*|\d[\w.]*(?:[eEpP][+-]\w+)?|\.\d[\w]*|"
    r"\.\.\.|<<=|>>=|&\^=|&\^|<<|>>|&&|\|\||<-|\+\+|--|==|!=|<=|>=|:=|[-+*/%&|^]=|.",
    re.S,
)


def verdicts_of(texts, checker, oracle, workdir):
    """Both parsers' verdicts and error lines for each text."""
    d = tempfile.mkdtemp(dir=workdir)
    paths = []
    for i, t in enumerate(texts):
        p = os.path.join(d, "r%d.go" % i)
        with open(p, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
            f.write(t)
        paths.append(p)
    theirs = run_oracle(oracle, paths, 4)
    ours, _ = run_checker(checker, paths, 4)
    shutil.rmtree(d)
    return [(ours.get(p, ("missing", None)), theirs.get(p, ("missing", None))) for p in paths]


def reduce_text(text, keeps, checker, oracle, workdir):
    """A smaller text for which keeps((ours, theirs)) still holds: lines, then runs of tokens, then
    bracketed groups and single tokens are dropped, round after round, while it does."""
    def first_kept(texts):
        for i, r in enumerate(verdicts_of(texts, checker, oracle, workdir)):
            if keeps(r):
                return i
        return None

    def try_all(cands, joiner):
        for b in range(0, len(cands), 64):
            batch = cands[b:b + 64]
            hit = first_kept([joiner.join(c) for c in batch])
            if hit is not None:
                return batch[hit]
        return None

    def shrink(units, joiner):
        n = max(1, len(units) // 2)
        while n >= 1:
            # One pass over the units: the candidates from position i on are tried in batches;
            # after a success the pass goes on where the removed run was.
            i = 0
            while i < len(units):
                starts = list(range(i, len(units), n))[:64]
                hit = first_kept([joiner.join(units[:k] + units[k + n:]) for k in starts])
                if hit is None:
                    i = starts[-1] + n
                else:
                    k = starts[hit]
                    units = units[:k] + units[k + n:]
                    i = k
            n //= 2
        return units

    def groups(toks):
        """Candidates without one bracketed group, its inside, or it and the token before it."""
        pairs = {"(": ")", "[": "]", "{": "}"}
        stack, out = [], []
        for i, t in enumerate(toks):
            if t in pairs:
                stack.append(i)
            elif t in pairs.values() and stack:
                j = stack.pop()
                if i > j + 1:
                    out.append(toks[:j + 1] + toks[i:])
                out.append(toks[:j] + toks[i + 1:])
                if j > 0:
                    out.append(toks[:j - 1] + toks[i + 1:])
        return out

    toks = [m.group(0) for m in TOKEN_RE.finditer(text)]
    while True:
        before = len(toks)
        text = "\n".join(shrink("".join(toks).split("\n"), "\n"))
        toks = [m.group(0) for m in TOKEN_RE.finditer(text)]
        toks = shrink(toks, "")
        while True:
            better = try_all(groups(toks), "")
            if better is None:
                break
            toks = better
        # Whitespace runs made one space or none.
        for i in range(len(toks)):
            if i < len(toks) and toks[i].strip() == "" and toks[i] not in (" ", "\n"):
                cand = toks[:i] + [("\n" if "\n" in toks[i] else " ")] + toks[i + 1:]
                if first_kept(["".join(cand)]) is not None:
                    toks = cand
        if len(toks) >= before:
            break
    return "".join(toks)


def same_class(key):
    """The reduction predicate for a class of differences."""
    def keeps(r):
        o, t = r
        return o[0] != t[0] and {o[0], t[0]} == {"accept", "reject"} and class_key(o, t) == key
    return keeps


# --- the run

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--checker", required=True, help="the parse_check binary")
    ap.add_argument("--oracle", help="a built goparse_oracle (default: build tools/goparse_oracle)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--count", type=int, default=5000)
    ap.add_argument("--mode", choices=["valid", "near-miss", "mix"], default="mix")
    ap.add_argument("-j", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--chunk", type=int, default=20000, help="files on disk at once")
    ap.add_argument("--out", help="directory for the files whose verdicts differ")
    ap.add_argument("--reduce", action="store_true", help="reduce one file of each class (needs --out)")
    ap.add_argument("--keep", help="directory keeping every file and both parsers' lines")
    a = ap.parse_args()

    work = tempfile.mkdtemp(prefix="grammar-compare.")
    try:
        oracle = a.oracle or build_oracle(work)
        if oracle is None:
            print("SKIP: go not found")
            return 77
        counts = collections.Counter()
        classes = collections.OrderedDict()
        rule_broken = []
        keep_oracle = keep_ours = None
        if a.keep:
            os.makedirs(a.keep, exist_ok=True)
            keep_oracle = open(os.path.join(a.keep, "oracle.txt"), "w", encoding="utf-8", errors="surrogateescape")
            keep_ours = open(os.path.join(a.keep, "ours.txt"), "w", encoding="utf-8", errors="surrogateescape")
        with Pool(a.j) as pool:
            for first in range(a.first, a.first + a.count, a.chunk):
                n = min(a.chunk, a.first + a.count - first)
                d = a.keep or tempfile.mkdtemp(dir=work)
                step = max(1, n // (a.j * 4))
                jobs = [(a.seed, f, min(step, first + n - f), a.mode, d) for f in range(first, first + n, step)]
                notes = dict(x for chunk in pool.map(go_grammar_gen.write_files, jobs) for x in chunk)
                paths = list(notes)
                theirs = run_oracle(oracle, paths, a.j)
                ours, broken = run_checker(a.checker, paths, a.j)
                for p, what in sorted(broken.items()):
                    counts["rule broken"] += 1
                    if len(rule_broken) < 20:
                        rule_broken.append((p, what))
                        if a.out:
                            os.makedirs(a.out, exist_ok=True)
                            shutil.copy(p, os.path.join(a.out, "rule-" + os.path.basename(p)))
                for p in paths:
                    o = ours.get(p, ("missing", None))
                    t = theirs.get(p, ("missing", None))
                    valid = notes[p] == "valid"
                    counts["files"] += 1
                    counts["near-miss files" if not valid else "valid files"] += 1
                    counts[("go accepts" if t[0] == "accept" else "go rejects") + (" near-miss" if not valid else " valid")] += 1
                    if keep_oracle:
                        keep_oracle.write("%s %s%s\n" % (t[0], p, "\t" + t[1] if t[1] else ""))
                        keep_ours.write("%s %s%s\n" % (o[0], p, "\t" + o[1] if o[1] else ""))
                    if o[0] != t[0]:
                        counts["differ"] += 1
                        key = class_key(o, t)
                        cls = classes.setdefault(key, [])
                        cls.append(p)
                        if a.out and len(cls) <= 20:
                            os.makedirs(a.out, exist_ok=True)
                            dst = os.path.join(a.out, "c%d-%s" % (list(classes).index(key), os.path.basename(p)))
                            shutil.copy(p, dst)
                            with open(dst + ".txt", "w", encoding="utf-8", errors="surrogateescape") as f:
                                f.write("%s\n%s\nours: %s %s\ngo:   %s %s\n" % (key, notes[p], o[0], o[1] or "", t[0], t[1] or ""))
                    elif o[0] == "reject":
                        counts["both reject"] += 1
                        if o[1] == t[1]:
                            counts["same error line"] += 1
                        else:
                            if o[1] and t[1] and o[1].split(" ")[0] == t[1].split(" ")[0]:
                                counts["same position, other words"] += 1
                            else:
                                counts["other position"] += 1
                            if a.out and counts["same position, other words"] + counts["other position"] <= 50:
                                os.makedirs(a.out, exist_ok=True)
                                dst = os.path.join(a.out, "error-" + os.path.basename(p))
                                shutil.copy(p, dst)
                                with open(dst + ".txt", "w", encoding="utf-8", errors="surrogateescape") as f:
                                    f.write("%s\nours: %s\ngo:   %s\n" % (notes[p], o[1], t[1]))
                if not a.keep:
                    shutil.rmtree(d)
        if keep_oracle:
            keep_oracle.close()
            keep_ours.close()

        print("seed %d, files %d..%d (%s): %d valid (go accepts %d), %d near misses (go accepts %d)" % (
            a.seed, a.first, a.first + a.count - 1, a.mode, counts["valid files"], counts["go accepts valid"],
            counts["near-miss files"], counts["go accepts near-miss"]))
        print("verdicts differ: %d" % counts["differ"])
        print("files breaking the rule between parse_check's two passes: %d" % counts["rule broken"])
        print("error lines of the %d files both reject: the same %d, same position in other words %d, other position %d" % (
            counts["both reject"], counts["same error line"], counts["same position, other words"], counts["other position"]))
        for i, (key, paths) in enumerate(classes.items()):
            print("class %d (%d files): %s" % (i, len(paths), key))
            for p in paths[:3]:
                print("    " + os.path.basename(p))
            if a.reduce and a.out:
                with open(paths[0] if a.keep else os.path.join(a.out, "c%d-%s" % (i, os.path.basename(paths[0]))),
                          encoding="utf-8", errors="surrogateescape", newline="") as f:
                    text = f.read()
                small = reduce_text(text, same_class(key), a.checker, oracle, work)
                (o, t), = verdicts_of([small], a.checker, oracle, work)
                with open(os.path.join(a.out, "class-%d.go" % i), "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
                    f.write(small)
                print("    reduced: %r\n    ours: %s %s\n    go:   %s %s" % (small, o[0], o[1] or "", t[0], t[1] or ""))
        for p, what in rule_broken:
            print("parse_check: %s: %s" % (os.path.basename(p), what))
        return 1 if counts["differ"] or counts["rule broken"] else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
