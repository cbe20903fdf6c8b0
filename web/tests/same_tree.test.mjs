// The page's .zip of each hostile CD (tests/support/hostile_trees.h:
// twins, twins of long names, orphans, a second root, refused names, a
// path far past the limit) holds the tree `kelvora extract` writes of the
// same folder, file by file, and opens in unzip and in Python's zipfile.
// The mount and extract are compared natively (tests/same_tree_test.cpp).
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { pathToFileURL } from 'node:url';
import { PAGE, cd, tool, digestTree } from './fixtures.mjs';

const HOSTILE = cd('hostile');
const hostileCds = existsSync(HOSTILE) ? readdirSync(HOSTILE).sort() : [];

test('the hostile CDs were written', () => {
  expect(hostileCds.length).toBeGreaterThan(5);
});

for (const name of hostileCds) {
  test(`the .zip of the hostile CD ${name} holds the tree extract writes`, async ({ page }) => {
    await page.addInitScript(() => {
      delete window.showDirectoryPicker;
      delete window.showSaveFilePicker;
    });
    await page.goto(pathToFileURL(PAGE).href);
    await page.locator('#folder-input').setInputFiles(join(HOSTILE, name));
    await page.getByRole('treeitem', { name: 'Kelvora', exact: true }).locator(':scope > .label').first().click();
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export' }).click();
    // The plan's refusals and renames, each said once, then the end.
    const box = page.getByRole('alertdialog');
    for (;;) {
      await expect(box).toBeVisible();
      const text = await box.locator('p').textContent();
      if (text.includes('has been exported')) break;
      await box.getByRole('button', { name: 'OK', exact: true }).click();
      // The next box may come at once: each of this table's texts differs.
      await expect.poll(async () => (await box.count()) === 0 ||
        (await box.locator('p').textContent()) !== text).toBe(true);
    }
    const zip = await (await download).path();
    const work = mkdtempSync(join(tmpdir(), 'kelvora-same-'));
    try {
      execFileSync('unzip', ['-tq', zip]);
      execFileSync('python3', ['-m', 'zipfile', '-e', zip, join(work, 'page')]);
      tool('extract', join(HOSTILE, name), '-d', join(work, 'tool'), '-q', 'Kelvora');
      const written = digestTree(join(work, 'tool'));
      expect(Object.keys(written).length).toBeGreaterThan(0);
      expect(digestTree(join(work, 'page'))).toEqual(written);
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  });
}
