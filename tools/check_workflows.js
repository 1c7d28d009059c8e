// Checks the GitHub Action (action.yml) and the workflows (.github/workflows/*.yml) beyond what
// their schemas say (action-validator checks those):
//   - every shell step passes shellcheck, with the shell the runner would start for it;
//   - no run step holds a ${{ }} expression: values reach scripts through env, never pasted into
//     their text, where an input or a branch name could become code;
//   - the scripts the Action runs from its own directory exist and are executable;
//   - the Action's default version is the version being built.
//
// usage: node check_workflows.js SOURCE_DIR VERSION
// Needs the npm package yaml (tools/install-deps.sh installs it globally; NODE_PATH names where)
// and shellcheck.
'use strict';
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const YAML = require('yaml');

const [sourceDir, version] = process.argv.slice(2);
if (!sourceDir || !version) {
  console.error('usage: node check_workflows.js SOURCE_DIR VERSION');
  process.exit(2);
}

let failures = 0;
const fail = (message) => {
  failures++;
  console.log(`FAIL: ${message}`);
};

function load(rel) {
  const doc = YAML.parseDocument(fs.readFileSync(path.join(sourceDir, rel), 'utf8'));
  if (doc.errors.length) throw new Error(`${rel}: ${doc.errors.map((e) => e.message).join('; ')}`);
  return doc.toJS();
}

// The shell the runner starts for a step, as a shellcheck dialect; undefined for others (pwsh...).
function dialect(shell) {
  const program = shell.split(/\s+/)[0];
  if (program === 'bash') return 'bash';
  if (program === 'sh') return 'sh';
  return undefined;
}

function checkStep(where, step, defaultShell) {
  if (step.run === undefined) return;
  if (String(step.run).includes('${{')) fail(`${where}: an expression in run; pass it through env`);
  const shell = step.shell ?? defaultShell;
  if (shell === undefined) return fail(`${where}: no shell (a composite Action's run step needs one)`);
  const kind = dialect(shell);
  if (kind === undefined) return fail(`${where}: shell '${shell}' is not one shellcheck reads`);
  const r = spawnSync('shellcheck', ['--shell', kind, '--severity', 'style', '-'], {input: String(step.run), encoding: 'utf8'});
  if (r.error) throw r.error;
  if (r.status !== 0) fail(`${where}: shellcheck:\n${r.stdout}${r.stderr}`);
  return kind;
}

const steps = (list, name) => (list ?? []).map((step, i) => [`${name}.steps[${i}]${step.name ? ` (${step.name})` : ''}`, step]);

// The Action.
const action = load('action.yml');
for (const [where, step] of steps(action.runs.steps, 'action.yml: runs')) {
  checkStep(where, step, undefined);
  for (const [, script] of String(step.run ?? '').matchAll(/\$GITHUB_ACTION_PATH\/([^"\s]+)/g)) {
    const file = path.join(sourceDir, script);
    try {
      fs.accessSync(file, fs.constants.X_OK);
    } catch {
      fail(`${where}: runs ${script}, which is not an executable file of the repository`);
    }
  }
}
if (action.inputs.version?.default !== version) {
  fail(`action.yml: the version input's default is ${action.inputs.version?.default}, the version being built ${version}`);
}

// The workflows. Without a shell of its own, a step gets the job's or the workflow's default, or
// else bash on a runner and sh in a container.
const workflowDir = path.join(sourceDir, '.github/workflows');
for (const name of fs.readdirSync(workflowDir).sort()) {
  if (!/\.ya?ml$/.test(name)) continue;
  const rel = `.github/workflows/${name}`;
  const workflow = load(rel);
  for (const [jobName, job] of Object.entries(workflow.jobs)) {
    const shell = job.defaults?.run?.shell ?? workflow.defaults?.run?.shell ?? (job.container ? 'sh' : 'bash');
    for (const [where, step] of steps(job.steps, `${rel}: jobs.${jobName}`)) checkStep(where, step, shell);
  }
}

console.log(failures === 0 ? 'ok: the Action and the workflows' : `check_workflows: ${failures} failures`);
process.exit(failures === 0 ? 0 : 1);
