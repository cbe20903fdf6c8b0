// axe-core on every state of the page in chromium, with all of its rules:
// the landing, the start screen with the password dialog, a message box,
// the licence, the main view, both context menus, Properties, the progress
// of an export and the box that ends it.  The page's own policy refuses
// injected scripts, so this context bypasses it.
import { test, expect } from '@playwright/test';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const fileUrl = pathToFileURL(process.env.KELVORA_WEB_PAGE).href;
const cd = (name) => join(process.env.KELVORA_WEB_FIXTURES, name);

test.use({ bypassCSP: true });

async function violations(page) {
  await page.addScriptTag({ path: axePath });
  const result = await page.evaluate(() => window.axe.run(document));
  return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// The folder picker answers with a folder whose files take every write
// but hold it until the page releases them: the export stays in progress
// for as long as the test looks at it.
function pickerThatHoldsWrites(page) {
  return page.addInitScript(() => {
    window.writesHeld = true;
    const held = [];
    window.releaseWrites = () => {
      window.writesHeld = false;
      for (const release of held.splice(0)) release();
    };
    const write = () => (window.writesHeld ? new Promise((resolve) => held.push(resolve)) : Promise.resolve());
    const file = { createWritable: async () => ({ write, close: async () => {}, abort: async () => {} }) };
    const folder = {
      name: 'held', getDirectoryHandle: async () => folder, getFileHandle: async () => file, removeEntry: async () => {},
    };
    window.showDirectoryPicker = async () => folder;
  });
}

test('axe-core finds no violation in any state of the page', async ({ page }) => {
  await pickerThatHoldsWrites(page);
  await page.goto(fileUrl);
  const seen = {};
  seen.landing = await violations(page);
  await page.locator('#folder-input').setInputFiles(cd('locked'));
  const password = page.getByRole('dialog', { name: 'Enter password:' });
  await expect(password).toBeVisible();
  seen.password = await violations(page);
  await password.getByRole('textbox').fill('Harbour-Lamp');
  await page.getByRole('button', { name: 'OK', exact: true }).click();
  await expect(page.getByRole('alertdialog')).toBeVisible();
  seen.message = await violations(page);
  await page.getByRole('alertdialog').getByRole('button', { name: 'Yes' }).click();
  await password.getByRole('textbox').fill('Harbour-Light');
  await page.getByRole('button', { name: 'OK', exact: true }).click();
  await expect(page.getByRole('dialog', { name: 'End User Licence Agreement' })).toBeVisible();
  seen.licence = await violations(page);
  await page.getByRole('button', { name: 'I accept this agreement >>' }).click();
  await expect(page.getByRole('tree')).toBeVisible();
  seen.main = await violations(page);
  await page.getByRole('treeitem', { name: 'Docs' }).locator('.label').click({ button: 'right' });
  await expect(page.getByRole('menu')).toBeVisible();
  seen.treeMenu = await violations(page);
  await page.keyboard.press('Escape');
  await page.getByRole('treeitem', { name: 'Kelvora' }).locator('.label').click();
  await page.getByRole('row', { name: /notes\.txt/ }).click({ button: 'right' });
  seen.listMenu = await violations(page);
  await page.getByRole('menuitem', { name: 'Properties' }).click();
  seen.properties = await violations(page);
  await page.getByRole('button', { name: 'Done >>' }).click();
  await page.getByRole('treeitem', { name: 'Pictures' }).locator('.label').click();
  await page.getByRole('button', { name: 'Export' }).click();
  await expect(page.getByRole('dialog', { name: 'Exporting...' }).locator('#progress-figures')).toHaveText(/ of 2 files$/);
  seen.progress = await violations(page);
  await page.evaluate(() => window.releaseWrites());
  await expect(page.getByRole('alertdialog')).toContainText('Pictures has been exported to held.');
  seen.finished = await violations(page);
  expect(seen).toEqual({
    landing: [], password: [], message: [], licence: [], main: [], treeMenu: [], listMenu: [], properties: [],
    progress: [], finished: [],
  });
});
