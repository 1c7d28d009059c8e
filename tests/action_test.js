// The GitHub Action's script (.github/action/tolvik.sh) run as the runner runs its two steps, against
// release files served by a small HTTP server on 127.0.0.1 at the path a GitHub release serves them
// from. Each step's output is read as the runner reads it: workflow commands (add-matcher,
// stop-commands, error) are obeyed, every other line is tried against the registered problem
// matchers, and an annotation's file is resolved as the runner resolves it, relative to the
// workspace, kept only if it names an existing file there, and shown relative to the workspace.
//
// usage: node action_test.js ACTION_SCRIPT PACKAGES_DIR SOURCE_DIR VERSION
//   PACKAGES_DIR: what tools/dist.sh made (the archives and SHA256SUMS)
'use strict';
const assert = require('node:assert/strict');
const {spawn} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {loadMatchers, matchLine} = require('./problem_matcher.js');

const [scriptArg, packagesArg, sourceArg, version] = process.argv.slice(2);
if (!scriptArg || !packagesArg || !sourceArg || !version) {
  console.error('usage: node action_test.js ACTION_SCRIPT PACKAGES_DIR SOURCE_DIR VERSION');
  process.exit(2);
}
const script = path.resolve(scriptArg);
const packages = path.resolve(packagesArg);
const source = path.resolve(sourceArg);
const repository = 'example-owner/tolvik';
const releasePath = `/${repository}/releases/download/v${version}/`;

// The whole test ends by itself, whatever hangs.
const deadline = setTimeout(() => {
  console.log('FAIL: the test did not finish in 300 s');
  process.exit(1);
}, 300_000);

// --- The release server: GET of one release's files, nothing else, on the loopback address only.
let served = {};  // file name -> bytes, set by each case
let requests = 0;
const server = http.createServer((req, res) => {
  if (++requests > 1000) req.socket.destroy();
  const body = req.method === 'GET' && req.url.startsWith(releasePath) ? served[req.url.slice(releasePath.length)] : undefined;
  if (body === undefined) {
    res.writeHead(404).end('not found\n');
  } else {
    res.writeHead(200, {'content-type': 'application/octet-stream', 'content-length': body.length}).end(body);
  }
});
server.keepAliveTimeout = 1000;

function releaseFiles() {
  const files = {};
  for (const name of fs.readdirSync(packages)) files[name] = fs.readFileSync(path.join(packages, name));
  return files;
}

// --- The runner, as far as these steps use it.
function resolveFile(workspace, file) {
  const full = path.resolve(workspace, file);
  if (!fs.existsSync(full) || !fs.statSync(full).isFile()) return undefined;
  const rel = path.relative(workspace, full);
  return rel.startsWith('..') || path.isAbsolute(rel) ? undefined : rel;
}

// Reads one step's output; job is the state that lasts from step to step (matchers, annotations).
function readStep(job, output) {
  let stopToken = null;
  for (const line of output.split('\n')) {
    const trimmed = line.trimStart();
    if (stopToken !== null) {
      if (trimmed === `::${stopToken}::`) stopToken = null;
      else annotate(job, line);
      continue;
    }
    const command = /^::([a-z-]+)( [^:]*)?::(.*)$/.exec(trimmed);
    if (!command) {
      annotate(job, line);
      continue;
    }
    const [, name, , data] = command;
    if (name === 'add-matcher') {
      job.matcherFiles.push(data);
      job.matchers.push(...loadMatchers(data));
    } else if (name === 'stop-commands') {
      stopToken = data;
    } else if (name === 'error') {
      job.annotations.push({severity: 'error', message: data.replace(/%0D/g, '\r').replace(/%0A/g, '\n').replace(/%25/g, '%')});
    } else {
      job.commands.push(trimmed);
    }
  }
  assert.equal(stopToken, null, 'commands were stopped and never resumed');
}

function annotate(job, line) {
  const a = matchLine(job.matchers, line);
  if (a === undefined) return;
  const annotation = {severity: a.severity, message: a.message};
  const file = resolveFile(job.workspace, a.file);
  if (file !== undefined) annotation.file = file;
  annotation.line = a.line;
  job.annotations.push(annotation);
}

function runStep(job, phase, env) {
  return new Promise((resolve) => {
    const child = spawn('bash', ['-c', 'exec bash "$0" "$@" 2>&1', script, phase], {
      cwd: job.workspace,
      env: {
        PATH: [...job.path, process.env.PATH].join(':'),
        HOME: job.temp,
        GITHUB_SERVER_URL: job.serverUrl,
        GITHUB_WORKSPACE: job.workspace,
        GITHUB_PATH: job.githubPath,
        RUNNER_TEMP: job.temp,
        RUNNER_OS: 'Linux',
        RUNNER_ARCH: 'X64',
        ...env,
      },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let output = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => (output += chunk));
    child.on('close', (status) => {
      readStep(job, output);
      // The runner puts what a step appended to GITHUB_PATH on the PATH of the steps after it.
      job.path = [...fs.readFileSync(job.githubPath, 'utf8').split('\n').filter(Boolean).reverse(), ...job.path];
      fs.writeFileSync(job.githubPath, '');
      resolve({status, output});
    });
  });
}

// --- The cases.
function copyTree(from, to) {
  fs.cpSync(from, to, {recursive: true});
}

const missingInExample = (dir) => [
  {severity: 'error', message: 'C("zarn.checkout")', file: path.join(dir, 'internal/cart/cart.go'), line: '13'},
  {severity: 'error', message: 'T("nav.acount.logout")', file: path.join(dir, 'internal/ui/menu.go'), line: '15'},
];

const cases = [
  {
    name: 'project at the workspace root',
    workspace: (ws) => copyTree(path.join(source, 'examples'), ws),
    check: {INPUT_PATTERNS: './...', INPUT_WORKING_DIRECTORY: '.'},
    status: 1,
    annotations: missingInExample(''),
  },
  {
    // A monorepo: go.mod in backend/; at the root a decoy of the same names, where paths the tool
    // printed unchanged would land.
    name: 'project in a subdirectory, two patterns on two lines',
    workspace: (ws) => {
      copyTree(path.join(source, 'examples'), path.join(ws, 'backend'));
      copyTree(path.join(source, 'examples/internal'), path.join(ws, 'internal'));
    },
    check: {INPUT_PATTERNS: './internal/...\n  ./cmd/...', INPUT_WORKING_DIRECTORY: 'backend'},
    status: 1,
    annotations: missingInExample('backend'),
  },
  {
    name: 'working directory below the project root, given as ./backend/internal/',
    workspace: (ws) => copyTree(path.join(source, 'examples'), path.join(ws, 'backend')),
    check: {INPUT_PATTERNS: './...', INPUT_WORKING_DIRECTORY: './backend/internal/'},
    status: 1,
    annotations: missingInExample('backend'),
  },
  {
    // File names are the checked code's: one that reads as a workflow command stays a file name.
    name: 'a directory named like a workflow command',
    workspace: (ws) => {
      copyTree(path.join(source, 'examples'), ws);
      fs.mkdirSync(path.join(ws, '::warning::injected'));
      fs.writeFileSync(path.join(ws, '::warning::injected/w.go'), 'package w\n\nvar _ = T("not.there")\n');
    },
    check: {INPUT_PATTERNS: './...', INPUT_WORKING_DIRECTORY: '.'},
    status: 1,
    annotations: [
      {severity: 'error', message: 'T("not.there")', file: '::warning::injected/w.go', line: '3'},
      ...missingInExample(''),
    ],
  },
  {
    name: 'every key defined',
    workspace: (ws) => {
      copyTree(path.join(source, 'examples'), ws);
      fs.rmSync(path.join(ws, 'internal'), {recursive: true});
    },
    check: {INPUT_PATTERNS: './...', INPUT_WORKING_DIRECTORY: '.'},
    status: 0,
    annotations: [],
  },
  {
    name: 'a syntax error: status 2 and the error line as the annotation',
    workspace: (ws) => {
      copyTree(path.join(source, 'examples'), path.join(ws, 'app'));
      fs.writeFileSync(path.join(ws, 'app/internal/ui/broken.go'), 'package ui\n\nfunc f( {\n');
    },
    check: {INPUT_PATTERNS: './...', INPUT_WORKING_DIRECTORY: 'app'},
    status: 2,
    annotations: 'syntax error',
  },
  {
    name: 'no go.mod: status 2',
    workspace: (ws) => fs.writeFileSync(path.join(ws, 'a.go'), 'package a\n'),
    check: {INPUT_PATTERNS: './...', INPUT_WORKING_DIRECTORY: '.'},
    status: 2,
    annotations: [{severity: 'error', message: 'Error finding project root: could not find go.mod in any parent directory'}],
  },
  {
    name: 'a working directory that does not exist',
    workspace: (ws) => copyTree(path.join(source, 'examples'), ws),
    check: {INPUT_PATTERNS: './...', INPUT_WORKING_DIRECTORY: 'nowhere'},
    status: 2,
    annotations: [{severity: 'error', message: "working-directory 'nowhere' is not a directory of the workspace"}],
  },
  // Installs that must fail before anything downloaded is unpacked or run.
  {
    name: 'an archive that does not match SHA256SUMS',
    tamper: (files) => {
      const name = `tolvik-${version}-linux-x86_64.tar.gz`;
      files[name] = Buffer.concat([files[name], Buffer.from('\0')]);
    },
    installFails: /tolvik-.*-linux-x86_64\.tar\.gz does not match SHA256SUMS/,
  },
  {
    name: 'SHA256SUMS without the archive',
    tamper: (files) => {
      files.SHA256SUMS = Buffer.from(files.SHA256SUMS.toString().split('\n').filter((l) => !l.includes('x86_64')).join('\n'));
    },
    installFails: /has no single checksum for tolvik-.*-linux-x86_64\.tar\.gz/,
  },
  {
    name: 'SHA256SUMS listing the archive twice',
    tamper: (files) => {
      const sums = files.SHA256SUMS.toString();
      files.SHA256SUMS = Buffer.from(sums + sums);
    },
    installFails: /has no single checksum/,
  },
  {name: 'a version with no release', install: {INPUT_VERSION: '9.9.9'}, installFails: /cannot download .*\/v9\.9\.9\/SHA256SUMS/},
  {name: 'a version that is a path', install: {INPUT_VERSION: '../../x'}, installFails: /is not a release version/},
  {name: 'a runner of another architecture', install: {RUNNER_ARCH: 'ARM'}, installFails: /no tolvik release binary for the runner architecture ARM/},
  {name: 'a runner of another system', install: {RUNNER_OS: 'macOS'}, installFails: /for Linux runners, not macOS/},
  {name: 'no repository', install: {INPUT_REPOSITORY: ''}, installFails: /no repository to download tolvik from: set the Action's repository input/},
  {
    // The other architecture's archive is chosen and checked; it cannot run here.
    name: 'an ARM64 runner gets the aarch64 binary',
    install: {RUNNER_ARCH: 'ARM64'},
    installOnly: (job) => {
      const bin = fs.readFileSync(path.join(job.path[0], 'tolvik'));
      assert.equal(bin.readUInt16LE(18), 0xb7, 'ELF machine is AArch64');
    },
  },
];

async function runCase(c, serverUrl) {
  const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvik-action-'));
  try {
    const job = {
      workspace: path.join(temp, 'workspace'),
      temp: path.join(temp, 'runner-temp'),
      githubPath: path.join(temp, 'github-path'),
      serverUrl,
      path: [],
      matchers: [],
      matcherFiles: [],
      annotations: [],
      commands: [],
    };
    fs.mkdirSync(job.workspace);
    fs.mkdirSync(job.temp);
    fs.writeFileSync(job.githubPath, '');
    served = releaseFiles();
    if (c.tamper) c.tamper(served);
    if (c.workspace) c.workspace(job.workspace);

    const install = await runStep(job, 'install', {INPUT_VERSION: version, INPUT_REPOSITORY: repository, ...c.install});
    if (c.installFails) {
      assert.notEqual(install.status, 0, 'install must fail');
      assert.equal(job.path.length, 0, 'nothing put on PATH');
      assert.equal(job.matcherFiles.length, 0, 'no matcher registered');
      assert.equal(job.annotations.length, 1, `one error annotation, not: ${JSON.stringify(job.annotations)}`);
      assert.match(job.annotations[0].message, c.installFails);
      const unpacked = fs.readdirSync(job.temp).flatMap((d) => (fs.existsSync(path.join(job.temp, d, 'unpacked')) ? [d] : []));
      assert.deepEqual(unpacked, [], 'nothing unpacked');
      return;
    }
    assert.equal(install.status, 0, `install failed:\n${install.output}`);
    assert.equal(job.path.length, 1, 'one directory put on PATH');
    assert.deepEqual(job.matcherFiles, [path.join(job.path[0], 'tolvik-matcher.json')]);
    assert.deepEqual(fs.readFileSync(job.matcherFiles[0]), fs.readFileSync(path.join(source, 'packaging/tolvik-matcher.json')));
    assert.deepEqual(job.annotations, []);
    if (c.installOnly) return c.installOnly(job);

    const check = await runStep(job, 'check', c.check);
    assert.equal(check.status, c.status, `check status:\n${check.output}`);
    if (c.annotations === 'syntax error') {
      assert.equal(job.annotations.length, 1, JSON.stringify(job.annotations));
      assert.match(job.annotations[0].message, /^Error scanning packages: scanning .*broken\.go:3:\d+: /);
      assert.ok(check.output.includes(job.annotations[0].message + '\n'), 'the error line is in the log as well');
    } else {
      assert.deepEqual(job.annotations, c.annotations);
    }
    assert.deepEqual(job.commands, [], 'no other workflow command');
    if (c.status !== 2) assert.match(check.output, /^i18n Validation Report$/m);
  } finally {
    fs.rmSync(temp, {recursive: true, force: true});
  }
}

async function main() {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const serverUrl = `http://127.0.0.1:${server.address().port}`;
  let failures = 0;
  for (const c of cases) {
    try {
      await runCase(c, serverUrl);
      console.log(`ok: ${c.name}`);
    } catch (e) {
      failures++;
      console.log(`FAIL: ${c.name}\n${e.message}`);
    }
  }
  server.close();
  clearTimeout(deadline);
  console.log(`${cases.length - failures} passed, ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}

main();
