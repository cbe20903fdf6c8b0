// The page in each of the three engines, opened from file://: password,
// licence, tree, list and totals against kelvora list; View/Open's bytes
// and the .zip export's against kelvora extract; the CD's ISO image; a CD in windows-1251; the
// memory of a large export; and no console error anywhere.
//
//   KELVORA_ENGINE=chromium|firefox|webkit node --test web/tests/engines/suite.mjs
// (web/tests/run.sh runs it for each engine, with the variables it needs.)
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch } from './drivers.mjs';
import { openCdInPage } from './page_helpers.mjs';
import { sampled } from './memory.mjs';
import {
  PAGE, TOOL, PASSWORD, cd, sha, listed, rootFiles, digestTree, screenshotPath,
} from '../fixtures.mjs';

const ENGINE = process.env.KELVORA_ENGINE || 'chromium';
const STEP_TIMEOUT = 120000;

let page;
let shownErrors = 0;

before(async () => { page = await launch(ENGINE); }, { timeout: 60000 });
after(async () => { if (page) await page.close(); }, { timeout: 30000 });
// Whatever the test did, the console holds no error.
afterEach(async () => {
  const errors = [...page.errors(), ...(await page.run(() => window.kelvoraTest ? window.kelvoraTest.errors : []).catch(() => []))];
  const fresh = errors.slice(shownErrors);
  shownErrors = page.errors().length;
  assert.deepEqual(fresh, [], `console errors in ${ENGINE}`);
});

// Opens the page from file:// with the test's helpers and chooses a CD's
// files, or its ISO image.
function openPage(folder, codepage = 'windows-1252') {
  return openCdInPage(page, pathToFileURL(PAGE).href, cd(folder), { codepage });
}

function openImage(image) {
  return openCdInPage(page, pathToFileURL(PAGE).href, cd(image), { image: true });
}

async function unlock(password = PASSWORD) {
  await page.run((text) => kelvoraTest.password(text), password);
}

async function openLocked() {
  await openPage('locked');
  await unlock();
  assert.equal(await page.run(() => kelvoraTest.licence()), 'These terms apply.\nRead them well.\n');
  await page.run(() => kelvoraTest.accept());
}

function shot(name) {
  return page.screenshot(screenshotPath(`web-${ENGINE}-${name}.png`));
}

test('the locked CD opens from file://: password, licence, tree, list and totals as kelvora list has them',
  { timeout: STEP_TIMEOUT }, async () => {
    await openPage('locked');
    await page.run(() => kelvoraTest.waitOpen('password-dialog'));
    await shot('password');
    await unlock('Harbour-Lamp');
    assert.deepEqual(await page.run(() => kelvoraTest.message()), {
      caption: 'Password Incorrect.',
      text: 'Password incorrect, do you want to try again?\n\n( case sensitive - make sure "CAPS LOCK" is not on )',
    });
    await page.run(() => kelvoraTest.answer('Yes'));
    await unlock();
    await page.run(() => kelvoraTest.accept());
    const view = await page.run(() => kelvoraTest.mainView('Kelvora'));
    const lines = listed(cd('locked'));
    assert.deepEqual(view.tree, ['Kelvora', 'Docs', 'Empty', 'Pictures']);
    assert.equal(view.status, lines[lines.length - 1]);
    assert.deepEqual(view.rows, rootFiles(lines));
    await shot('main-view');
  });

test('View/Open hands over the decrypted bytes under the file\'s own name, a text with its encoding',
  { timeout: STEP_TIMEOUT }, async () => {
    await openLocked();
    const cases = [
      { folder: 'Letters', name: 'hello.txt', source: 'sources/Docs/Letters/hello.txt', type: 'text/plain;charset=utf-8' },
      { folder: 'Pictures', name: 'dot.png', source: 'sources/Pictures/dot.png', type: 'image/png' },
      { folder: 'Pictures', name: 'large.bin', source: 'sources/Pictures/large.bin', type: 'application/octet-stream' },
    ];
    for (const c of cases) {
      const got = await page.run((folder, name) => kelvoraTest.view(folder, name), c.folder, c.name);
      assert.equal(got.sha, sha(readFileSync(cd(c.source))), c.name);
      assert.equal(got.type, c.type, c.name);
      assert.equal(got.name, c.name);
    }
  });

// Exports Docs of the open CD as a .zip and compares it with what kelvora
// extract writes of the same CD (a folder or an image).
async function expectDocsZipAsTool(source) {
  const zip = await page.run(() => kelvoraTest.exportZip('Docs'));
  assert.equal(zip.message, 'Docs has been exported to the download Docs.zip.');
  assert.equal(zip.name, 'Docs.zip');
  const work = mkdtempSync(join(tmpdir(), 'kelvora-engines-'));
  try {
    writeFileSync(join(work, 'Docs.zip'), Buffer.from(zip.base64, 'base64'));
    execFileSync('python3', ['-m', 'zipfile', '-e', join(work, 'Docs.zip'), join(work, 'zip')]);
    execFileSync(TOOL, ['extract', source, 'Kelvora/Docs', '--password', PASSWORD, '-d', join(work, 'tool'), '-q']);
    assert.deepEqual(digestTree(join(work, 'zip')), digestTree(join(work, 'tool')));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

test('a folder exported as a .zip holds what kelvora extract writes', { timeout: STEP_TIMEOUT }, async () => {
  await openLocked();
  await expectDocsZipAsTool(cd('locked'));
});

// The image is read where it lies: nothing of it but what the core asks
// for is read by the page.
test('the CD\'s ISO image opens as its folder does: tree, totals, View/Open and .zip export',
  { timeout: STEP_TIMEOUT }, async () => {
    await openImage('locked.iso');
    await unlock();
    await page.run(() => kelvoraTest.accept());
    const view = await page.run(() => kelvoraTest.mainView('Kelvora'));
    const lines = listed(cd('locked.iso'));
    assert.deepEqual(view.tree, ['Kelvora', 'Docs', 'Empty', 'Pictures']);
    assert.equal(view.status, lines[lines.length - 1]);
    const got = await page.run(() => kelvoraTest.view('Pictures', 'large.bin'));
    assert.equal(got.sha, sha(readFileSync(cd('sources/Pictures/large.bin'))));
    await expectDocsZipAsTool(cd('locked.iso'));
  });

test('names and the password of a CD in windows-1251', { timeout: STEP_TIMEOUT }, async () => {
  await openPage('cyrillic', 'windows-1251');
  await unlock('Пароль-1');
  const view = await page.run(() => kelvoraTest.mainView('Документы'));
  assert.deepEqual(view.rows.map((r) => r[0]), ['Привет.txt']);
});

// The browser's memory while a large CD is exported as a .zip: sampled
// from /proc for the browser's processes, against the figure before.  The
// bound is loose (the figures go to bench/web); it fails where the export
// is held in memory whole.
test('a large .zip export leaves the memory flat', { timeout: 300000 }, async () => {
  const large = process.env.KELVORA_WEB_LARGE;
  if (!large) return;
  const size = Number(process.env.KELVORA_WEB_LARGE_MIB) * 1048576;
  await openPage(large);
  await page.run(() => kelvoraTest.mainView());
  await new Promise((resolve) => setTimeout(resolve, 500));
  const { result: zip, idleMiB, peakMiB } =
    await sampled(page.pid, () => page.run(() => kelvoraTest.exportZip('Kelvora', { bytesOnly: true })));
  assert.ok(zip.size > size, `zip of ${zip.size} bytes`);
  const grownMiB = peakMiB - idleMiB;
  console.log(`${ENGINE}: .zip export of ${size / 1048576} MiB, memory ${Math.round(idleMiB)} MiB idle, ` +
    `+${Math.round(grownMiB)} MiB at the peak`);
  // WebKit gives a file:// page no storage but memory (no private file
  // system, no Blob in IndexedDB): there the .zip is held whole, and the
  // bound only catches copies of it beyond the two its processes keep.
  const copies = ENGINE === 'webkit' ? 2.5 : 0.75;
  assert.ok(grownMiB < size / 1048576 * copies + 250, `memory grew by ${Math.round(grownMiB)} MiB`);
});
