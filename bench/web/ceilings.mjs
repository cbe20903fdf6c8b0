// What an engine's own file input and output allow a page, without the
// page's work in between: the ceilings of the export paths bench/web
// measures.  For a file of the CD (its data file), in 8 MiB pieces:
//   read      the page reads the file through its File, four pieces ahead;
//   write     the engine's writing of as many bytes where the export writes
//             them: chromium a stream of the private file system
//             (FileSystemWritableFileStream, as a picked folder's files),
//             firefox a worker's synchronous handle of it (the .zip's
//             spool), webkit Blobs of the pieces (it has no file system);
//   download  a file of that size handed to the browser's downloads and
//             saved by it (firefox: from the private file system; the
//             others: a Blob of the pieces).
// Chromium's page is opened over http (no private file system for a
// file:// page), the others from file://.
//
//   node bench/web/ceilings.mjs ENGINE FILE PAGE_DIR HTTP_BASE
// prints one JSON line: {engine, mib, read, write, download} (MiB/s).
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, within } from '../../web/tests/engines/drivers.mjs';

const [engine, file, pageDir, httpBase] = process.argv.slice(2);
if (!engine || !file || !pageDir || !httpBase) {
  console.error('usage: node bench/web/ceilings.mjs ENGINE FILE PAGE_DIR HTTP_BASE');
  process.exit(2);
}

// The page: a file input, and the three measures as functions.  Each
// answers seconds; the download's end is waited for outside.
const PAGE = `<!DOCTYPE html><html><body><input id="file" type="file"><script>
const PIECE = 8 * 1048576;
const file = () => document.getElementById('file').files[0];
const seconds = (t0) => (performance.now() - t0) / 1000;
async function read() {
  const f = file();
  const t0 = performance.now();
  const queue = [];
  for (let at = 0; at < f.size; at += PIECE) {
    queue.push(f.slice(at, at + PIECE).arrayBuffer());
    if (queue.length >= 4) await queue.shift();
  }
  await Promise.all(queue);
  return seconds(t0);
}
const WORKER = 'onmessage = async ({ data: size }) => {' +
  'const root = await navigator.storage.getDirectory();' +
  'const handle = await (await root.getFileHandle("ceiling", { create: true })).createSyncAccessHandle();' +
  'const piece = new Uint8Array(' + PIECE + '); const t0 = performance.now();' +
  'for (let at = 0; at < size; at += piece.length) handle.write(piece, { at });' +
  'handle.flush(); handle.close(); postMessage((performance.now() - t0) / 1000); };';
async function write(how) {
  const size = file().size;
  const piece = new Uint8Array(PIECE);
  const t0 = performance.now();
  if (how === 'stream') {
    const root = await navigator.storage.getDirectory();
    const writable = await (await root.getFileHandle('ceiling', { create: true })).createWritable();
    for (let at = 0; at < size; at += PIECE) await writable.write(piece);
    await writable.close();
  } else if (how === 'sync') {
    const worker = new Worker(URL.createObjectURL(new Blob([WORKER], { type: 'text/javascript' })));
    return new Promise((resolve) => { worker.onmessage = (e) => resolve(e.data); worker.postMessage(size); });
  } else {
    const pieces = [];
    for (let at = 0; at < size; at += PIECE) pieces.push(new Blob([piece]));
    window.built = new Blob(pieces);
  }
  return seconds(t0);
}
async function download(fromPrivateFileSystem) {
  let blob = window.built;
  if (fromPrivateFileSystem) blob = await (await (await navigator.storage.getDirectory()).getFileHandle('ceiling')).getFile();
  if (!blob) {
    const pieces = [];
    for (let at = 0; at < file().size; at += PIECE) pieces.push(new Blob([new Uint8Array(PIECE)]));
    blob = new Blob(pieces);
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = 'ceiling.bin';
  document.body.append(link);
  link.click();
  return blob.size;
}
</script></body></html>`;

const WRITES = { chromium: 'stream', firefox: 'sync', webkit: 'blobs' };
writeFileSync(join(pageDir, 'ceilings.html'), PAGE);
const url = engine === 'chromium' ? `${httpBase}/ceilings.html` : pathToFileURL(join(pageDir, 'ceilings.html')).href;
const downloads = mkdtempSync(join(tmpdir(), 'kelvora-ceilings-'));
const page = await launch(engine, { downloads });
const mib = statSync(file).size / 1048576;
try {
  await within(60000, page.goto(url), 'page load');
  await page.upload('#file', [file]);
  const read = await within(600000, page.run(() => window.read()), 'read');
  const write = await within(600000, page.run((how) => window.write(how), WRITES[engine]), 'write');
  const started = performance.now();
  const size = await page.run((opfs) => window.download(opfs), engine === 'firefox');
  await page.downloaded('ceiling.bin', size);
  const saved = (performance.now() - started) / 1000;
  const rate = (s) => Math.round(mib / s);
  console.log(JSON.stringify({ engine, mib, read: rate(read), write: rate(write), download: rate(saved) }));
} finally {
  await page.close();
  rmSync(downloads, { recursive: true, force: true });
  rmSync(join(pageDir, 'ceilings.html'), { force: true });
}
