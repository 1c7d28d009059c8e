// A GitHub Actions problem matcher file, read and applied as the runner applies it: each pattern's
// "regexp" compiled as a JavaScript regular expression and tried on each line of output alone, the
// groups named by "file", "line" and "message" giving an annotation. One-line patterns only, the
// kind tolvik's matcher has.
'use strict';
const fs = require('node:fs');

// The matchers of a file, in order: {owner, severity, re, file, line, message}.
function loadMatchers(file) {
  const {problemMatcher} = JSON.parse(fs.readFileSync(file, 'utf8'));
  return problemMatcher.map(({owner, severity, pattern}) => {
    if (pattern.length !== 1) throw new Error(`${file}: matcher ${owner} has a pattern of ${pattern.length} lines`);
    const [p] = pattern;
    return {owner, severity, re: new RegExp(p.regexp), file: p.file, line: p.line, message: p.message};
  });
}

// The annotation that the first matching matcher makes of one line of output, or undefined.
function matchLine(matchers, text) {
  for (const m of matchers) {
    const g = m.re.exec(text);
    if (g) return {severity: m.severity, file: g[m.file], line: g[m.line], message: g[m.message]};
  }
  return undefined;
}

module.exports = {loadMatchers, matchLine};
