// One export of a whole CD by the page in one engine, timed, with the
// browser's memory sampled meanwhile (web/tests/engines/memory.mjs):
//   zip     the .zip download, the page opened from file://;
//   folder  into a picked folder (chromium only: a folder of the
//           origin-private file system stands in for the picker, which a
//           file:// page is refused, so the page is opened over http).
//
//   node bench/web/export_bench.mjs ENGINE zip|folder CD_DIR PAGE_URL
// prints one JSON line: {engine, path, seconds, bytes, idleMiB, peakMiB}.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, within } from '../../web/tests/engines/drivers.mjs';
import { installHelpers } from '../../web/tests/engines/page_helpers.mjs';
import { sampled } from '../../web/tests/engines/memory.mjs';

const [engine, path, cdDir, url] = process.argv.slice(2);
if (!['zip', 'folder'].includes(path) || !cdDir || !url) {
  console.error('usage: node bench/web/export_bench.mjs ENGINE zip|folder CD_DIR PAGE_URL');
  process.exit(2);
}
const EXPORT_TIMEOUT = 900000;

// Exports into the private file system's folder "bench"; the bytes
// written there.
async function exportToFolder() {
  window.showDirectoryPicker = async () =>
    (await navigator.storage.getDirectory()).getDirectoryHandle('bench', { create: true });
  await kelvoraTest.showFolder('Kelvora');
  document.getElementById('cmd-export').click();
  const message = await kelvoraTest.message();
  if (message.caption !== 'Finished:') throw new Error(`export ended with ${message.caption} ${message.text}`);
  let total = 0;
  const walk = async (dir) => {
    for await (const h of dir.values())
      if (h.kind === 'directory') await walk(h);
      else total += (await h.getFile()).size;
  };
  await walk(await (await navigator.storage.getDirectory()).getDirectoryHandle('bench'));
  await (await navigator.storage.getDirectory()).removeEntry('bench', { recursive: true });
  await kelvoraTest.answer('OK');
  return total;
}

const page = await launch(engine);
try {
  await within(60000, page.goto(url), 'page load');
  await page.run(installHelpers);
  await page.run(() => document.getElementById('folder-input').removeAttribute('webkitdirectory'));
  await page.upload('#folder-input', readdirSync(cdDir).map((name) => join(cdDir, name)));
  await within(60000, page.run(() => kelvoraTest.mainView()), 'the main view');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const started = performance.now();
  const { result: bytes, idleMiB, peakMiB } = await sampled(page.pid, () => within(EXPORT_TIMEOUT,
    path === 'zip' ? page.run(() => kelvoraTest.exportZip('Kelvora', { bytesOnly: true }).then((z) => z.size))
      : page.run(exportToFolder), 'the export'));
  const seconds = (performance.now() - started) / 1000;
  console.log(JSON.stringify({ engine, path, seconds, bytes, idleMiB, peakMiB }));
} finally {
  await page.close();
}
