// The GitHub Actions problem matcher shipped with the tool, applied as the runner applies it: its
// pattern's "regexp" compiled as a JavaScript regular expression and tried on each line of output
// alone, the groups named by "file", "line" and "message" giving an annotation. Run on the report
// of the example project and of a fixture whose file names and keys hold the report's own
// punctuation (colons, digits, quotes, parentheses), it must give exactly one annotation per
// missing key, with the file, line and message as the report lists them.
//
// usage: node matcher_test.js TOLVIK_BINARY MATCHER_JSON EXAMPLES_DIR
'use strict';
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {loadMatchers, matchLine} = require('./problem_matcher.js');

const [binaryArg, matcherFile, examplesDir] = process.argv.slice(2);
if (!binaryArg || !matcherFile || !examplesDir) {
  console.error('usage: node matcher_test.js TOLVIK_BINARY MATCHER_JSON EXAMPLES_DIR');
  process.exit(2);
}
// The runs below change directory.
const binary = path.resolve(binaryArg);

// The matcher file's one matcher, of one one-line pattern (each missing key is one line).
const matchers = loadMatchers(matcherFile);
assert.equal(matchers.length, 1);
assert.equal(matchers[0].owner, 'tolvik');
assert.equal(matchers[0].severity, 'error');

function annotations(output) {
  return output.split('\n').flatMap((text) => {
    const a = matchLine(matchers, text);
    return a ? [{file: a.file, line: a.line, message: a.message}] : [];
  });
}

function run(dir) {
  const r = spawnSync(binary, ['./...'], {cwd: dir, env: {...process.env, PWD: dir}, encoding: 'utf8'});
  assert.equal(r.error, undefined, `cannot run ${binary}`);
  assert.equal(r.stderr, '');
  assert.equal(r.status, 1, 'missing keys give status 1');
  return r.stdout;
}

let failures = 0;
function check(name, output, want) {
  try {
    assert.deepEqual(annotations(output), want);
    console.log(`ok: ${name}: ${want.length} annotations`);
  } catch (e) {
    failures++;
    console.log(`FAIL: ${name}\n${e.message}\n--- report:\n${output}`);
  }
}

check('example', run(fs.realpathSync(examplesDir)), [
  {file: 'internal/cart/cart.go', line: '13', message: 'C("zarn.checkout")'},
  {file: 'internal/ui/menu.go', line: '15', message: 'T("nav.acount.logout")'},
]);

// Every line of the report that is not a missing key must stay silent, and every odd name and key
// must come out whole: the file is everything before the last ":LINE: T(\"" or ":LINE: C(\"" of
// the line, which a key cannot hold since its quotes are escaped.
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvik-matcher-'));
try {
  const write = (rel, text) => {
    fs.mkdirSync(path.dirname(path.join(root, rel)), {recursive: true});
    fs.writeFileSync(path.join(root, rel), text);
  };
  write('go.mod', 'module example.com/odd\n');
  write('pkg/i18n/locales/en_GB.json', '{"known": "Known", "Missing keys": "x"}\n');
  write('a b/c d.go', 'package a\n\nvar _ = T("key with spaces")\nvar _ = T("known")\n');
  write('x:1: T("y/z:2: C("w.go', 'package x\n\nfunc f() {\n\tC("zarn.nope")\n}\n');
  write('ünï/çödé.go', [
    'package u',
    '',
    'var _ = T("ключ.ü")',
    'var _ = T("a\\"b\\\\c")',
    'var _ = T(`tab\there`)',
    'var _ = T("x\\"):1: T(\\"y")',
    'var _ = T("m1") + T("m2")',
    '',
  ].join('\n'));
  write('paren(1)/f.go', 'package p\n\n//line other.go:100\nvar _ = T("end\\")")\n');
  check('odd names and keys', run(fs.realpathSync(root)), [
    {file: 'a b/c d.go', line: '3', message: 'T("key with spaces")'},
    {file: 'paren(1)/f.go', line: '100', message: String.raw`T("end\\\")")`},
    {file: 'x:1: T("y/z:2: C("w.go', line: '4', message: 'C("zarn.nope")'},
    {file: 'ünï/çödé.go', line: '3', message: 'T("ключ.ü")'},
    {file: 'ünï/çödé.go', line: '4', message: String.raw`T("a\\\"b\\\\c")`},
    {file: 'ünï/çödé.go', line: '5', message: String.raw`T("tab\there")`},
    {file: 'ünï/çödé.go', line: '6', message: String.raw`T("x\\\"):1: T(\\\"y")`},
    {file: 'ünï/çödé.go', line: '7', message: 'T("m1")'},
    {file: 'ünï/çödé.go', line: '7', message: 'T("m2")'},
  ]);
} finally {
  fs.rmSync(root, {recursive: true, force: true});
}
process.exit(failures === 0 ? 0 : 1);
