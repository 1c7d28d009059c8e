// For .ci/run's unprivileged rerun.
//   node skipped_tests.js names JUNIT_XML        the tests that skipped, one a line
//   node skipped_tests.js targets TESTS_JSON     the build targets that the tests named on standard
//                                                input need: TESTS_JSON is ctest --show-only=json-v1
//                                                of the build tree; "all" when a test runs anything
//                                                but an executable of that tree
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const [mode, file] = process.argv.slice(2);
const unescape = (s) => s.replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

if (mode === 'names') {
  const xml = fs.readFileSync(file, 'utf8');
  for (const m of xml.matchAll(/<testcase name="([^"]*)"[^>]*>\s*<skipped\b/g)) console.log(unescape(m[1]));
} else if (mode === 'targets') {
  const wanted = new Set(fs.readFileSync(0, 'utf8').split('\n').filter(Boolean));
  const {tests} = JSON.parse(fs.readFileSync(file, 'utf8'));
  const buildDir = path.dirname(path.resolve(file));
  const targets = new Set();
  for (const t of tests) {
    if (!wanted.has(t.name)) continue;
    const program = t.command?.[0] ?? '';
    targets.add(program.startsWith(buildDir + '/') ? path.basename(program) : 'all');
  }
  console.log([...(targets.has('all') ? ['all'] : targets)].join('\n'));
} else {
  console.error('usage: node skipped_tests.js names JUNIT_XML | targets TESTS_JSON');
  process.exit(2);
}
