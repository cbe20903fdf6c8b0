// What the browser tests share, in chromium's Playwright tests and in the
// suite of the three engines: where the page, the test CDs, the tool and
// the screenshots are (web/tests/run.sh sets them), and the tool's view of
// a CD to compare the page's with.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

export const PAGE = process.env.KELVORA_WEB_PAGE;
export const FIXTURES = process.env.KELVORA_WEB_FIXTURES;
export const TOOL = process.env.KELVORA_TOOL;
export const PASSWORD = 'Harbour-Light';

export const cd = (name) => join(FIXTURES, name);
export const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

// What the tool prints for a CD, for comparing texts.
export function tool(...args) {
  const run = spawnSync(TOOL, args, { encoding: 'utf8', timeout: 120000 });
  return { stdout: run.stdout, stderr: run.stderr, status: run.status };
}

// The lines of `kelvora list`; the last is the status bar's totals.
export function listed(cdPath, password = PASSWORD) {
  return tool('list', cdPath, '--password', password).stdout.trim().split('\n');
}

// The root folder's files in listed lines: [name, size text] each (the
// tool prints them indented by two, name and size two blanks apart).
export function rootFiles(lines) {
  return lines.slice(1).filter((l) => /^ {2}\S/.test(l) && !l.trim().endsWith('/'))
    .map((l) => l.trim().split(/ {2}/));
}

// Every file below a directory: relative path -> sha256 and size.
export function digestTree(root) {
  const out = {};
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else {
        const bytes = readFileSync(path);
        out[relative(root, path)] = { sha: sha(bytes), size: bytes.length };
      }
    }
  };
  walk(root);
  return out;
}

// Where a screenshot of that name goes.
export function screenshotPath(name) {
  mkdirSync(process.env.KELVORA_SCREENSHOTS, { recursive: true });
  return join(process.env.KELVORA_SCREENSHOTS, name);
}
