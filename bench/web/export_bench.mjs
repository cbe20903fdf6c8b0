// One export of a whole CD by the page in one engine, timed from the click
// on Export until the exported bytes are whole where they go, with the
// browser's memory sampled meanwhile (web/tests/engines/memory.mjs):
//   zip       the .zip download, the page opened from file://, no picker:
//             until the browser has saved the download;
//   zip-file  the .zip written into a picked file (the save picker);
//   folder    into a picked folder.
// For zip-file and folder (chromium) a file or folder of the
// origin-private file system stands in for what the user would pick (a
// driver cannot answer the pickers), so the page is opened over http: a
// file:// page gets no private file system.
//
//   node bench/web/export_bench.mjs ENGINE zip|zip-file|folder CD_DIR PAGE_URL
// prints one JSON line: {engine, path, seconds, bytes, idleMiB, peakMiB}.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, within } from '../../web/tests/engines/drivers.mjs';
import { openCdInPage } from '../../web/tests/engines/page_helpers.mjs';
import { sampled } from '../../web/tests/engines/memory.mjs';

const [engine, path, cdDir, url] = process.argv.slice(2);
if (!['zip', 'zip-file', 'folder'].includes(path) || !cdDir || !url) {
  console.error('usage: node bench/web/export_bench.mjs ENGINE zip|zip-file|folder CD_DIR PAGE_URL');
  process.exit(2);
}
const EXPORT_TIMEOUT = 900000;

// Exports the CD into the private file system (a folder, or one .zip)
// standing in for the picker; the bytes written there.
async function exportToPrivateFileSystem(asZip) {
  const root = await navigator.storage.getDirectory();
  if (asZip) {
    delete window.showDirectoryPicker;
    window.showSaveFilePicker = () => root.getFileHandle('bench.zip', { create: true });
  } else {
    window.showDirectoryPicker = () => root.getDirectoryHandle('bench', { create: true });
  }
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
  await walk(root);
  for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
  await kelvoraTest.answer('OK');
  return total;
}

const downloads = mkdtempSync(join(tmpdir(), 'kelvora-bench-downloads-'));
const page = await launch(engine, { downloads });
try {
  await openCdInPage(page, url, cdDir, { realDownloads: path === 'zip' });
  await within(60000, page.run(() => kelvoraTest.mainView()), 'the main view');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const started = performance.now();
  const { result: bytes, idleMiB, peakMiB } = await sampled(page.pid, () => within(EXPORT_TIMEOUT, (async () => {
    if (path !== 'zip') return page.run(exportToPrivateFileSystem, path === 'zip-file');
    const zip = await page.run(() => kelvoraTest.exportZip('Kelvora', { bytesOnly: true }));
    await page.downloaded(zip.name, zip.size);
    return zip.size;
  })(), 'the export'));
  const seconds = (performance.now() - started) / 1000;
  console.log(JSON.stringify({ engine, path, seconds, bytes, idleMiB, peakMiB }));
} finally {
  await page.close();
  rmSync(downloads, { recursive: true, force: true });
}
