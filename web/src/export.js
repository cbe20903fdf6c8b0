// Reading decrypted files out of the worker, and writing them: into a
// folder the user picked (File System Access) or as one streamed .zip
// (see spools.js for where it goes).
// Only a few chunks are ever in flight, so memory does not grow with the
// size of a file.
import { showMessages } from './dialogs.js';
import { fixedMessageBox } from './messages.js';
import { ZipWriter } from './zip.js';
import { openSpool } from './spools.js';
import { download } from './page.js';

// Measured with bench/web (a 512 MiB .zip export, Firefox and Chromium):
// 16 MiB chunks were no faster than 8 MiB within the noise of the runs,
// and hold twice the memory in flight.  Four chunks asked for ahead were
// a little faster than two (1 GiB, chromium's folder and firefox's .zip);
// six no faster than four.
export const CHUNK_SIZE = 8 * 1024 * 1024;
const AHEAD = 4;

export class Aborted extends Error {}
export class FileFailed extends Error {}

// Spare buffers of CHUNK_SIZE for chunks read into a given buffer (see
// Core.bytes), each given back once its chunk is written; none where the
// engine cannot read into them.
class ChunkPool {
  constructor(core) {
    this.core = core;
    this.spare = [];
  }

  take() {
    return this.core.readsIntoBuffers ? this.spare.pop() || new ArrayBuffer(CHUNK_SIZE) : null;
  }

  giveBack(buffer) {
    if (this.core.readsIntoBuffers && buffer.byteLength === CHUNK_SIZE) this.spare.push(buffer);
  }
}

// The decrypted contents of a file entry as chunks (Uint8Arrays), AHEAD
// chunks asked for ahead.  Reports its failures and throws FileFailed;
// throws Aborted when the flag is set between chunks.  The page reads each
// chunk's bytes from the data file and the worker deciphers them in the
// same buffer, which comes back as the chunk.
export async function openEntry(core, entry) {
  const opened = await core.call('readOpen', { entry });
  await showMessages(opened.messages);
  if (!opened.reader) throw new FileFailed();
  const { reader, size, file, offset } = opened;
  // With a pool (a ChunkPool), chunks are read into its buffers; the
  // caller gives a chunk's buffer back once the chunk is written.  With
  // spoolAt, the worker writes the decrypted bytes into its spooled .zip
  // from that offset on, and each chunk yielded holds only the count of
  // them (its bytes are the undeciphered ones).  The entry's crc is the
  // CRC-32 of the bytes yielded so far.
  async function* chunks(abort, pool = null, spoolAt = undefined) {
    // Requests are answered in order; the worker deciphers the next chunks
    // while the page writes this one.  Reads of the data file may finish
    // in any order, but each chunk is sent only after the one before it.
    let asked = 0;
    let sent = Promise.resolve();
    const queue = [];
    const ask = () => {
      while (queue.length < AHEAD && asked < size) {
        const want = Math.min(CHUNK_SIZE, size - asked);
        const at = offset + asked;
        asked += want;
        const spare = pool && want === CHUNK_SIZE ? pool.take() : null;
        const data = core.bytes(file, at, at + want, spare);
        const into = spoolAt === undefined ? undefined : spoolAt + (at - offset);
        const posted = sent.then(() => data).then((bytes) => ({
          answer: core.call('read', { reader, data: bytes, offset: at, spoolAt: into }, bytes ? [bytes] : []),
        }));
        sent = posted.then(() => {}, () => {});
        queue.push(posted.then((p) => p.answer));
      }
    };
    try {
      ask();
      while (queue.length) {
        const chunk = await queue.shift();
        if (chunk.failed) {
          await showMessages(chunk.messages);
          throw new FileFailed();
        }
        if (chunk.length === 0) break;
        ask();
        if (abort && abort.aborted) throw new Aborted();
        entryRead.crc = chunk.crc;
        yield new Uint8Array(chunk.buffer, 0, chunk.length);
      }
    } finally {
      await Promise.allSettled(queue);
      core.call('readClose', { reader });
    }
  }
  const entryRead = { size, chunks, crc: 0 };
  return entryRead;
}

// The handle of a directory below root, made where missing.
async function directoryAt(root, path, cache) {
  let handle = root;
  let sofar = '';
  for (const piece of path.split('/').filter(Boolean)) {
    sofar += '/' + piece;
    let next = cache.get(sofar);
    if (!next) {
      next = await handle.getDirectoryHandle(piece, { create: true });
      cache.set(sofar, next);
    }
    handle = next;
  }
  return handle;
}

function splitPath(path) {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? ['', path] : [path.slice(0, cut), path.slice(cut + 1)];
}

// The plan's files in order, each opened for reading; a file whose data
// cannot be opened has been reported and counts as failed.  Stops at Abort.
async function* openedFiles(core, plan, state) {
  for (const file of plan.files) {
    if (state.abort.aborted) throw new Aborted();
    state.begin(file);
    try {
      yield [file, await openEntry(core, file.entry)];
    } catch (error) {
      if (!(error instanceof FileFailed)) throw error;
      state.fileDone(false);
    }
  }
}

// Writes the plan's directories and files below a picked directory.
async function exportToDirectory(core, plan, root, state) {
  const cache = new Map();
  const pool = new ChunkPool(core);
  for (const directory of plan.directories) {
    try {
      await directoryAt(root, directory, cache);
    } catch {
      await fixedMessageBox('DIRECTORY_NOT_MADE', `${root.name}/${directory}`);
    }
  }
  for await (const [file, source] of openedFiles(core, plan, state)) {
    const [directory, name] = splitPath(file.path);
    let parent, writable;
    try {
      parent = await directoryAt(root, directory, cache);
      writable = await (await parent.getFileHandle(name, { create: true })).createWritable();
    } catch {
      await fixedMessageBox('EXPORT_FILE_NOT_CREATED');
      state.fileDone(false);
      continue;
    }
    try {
      for await (const chunk of source.chunks(state.abort, pool)) {
        await writable.write(chunk);
        state.bytes(chunk.byteLength);
        pool.giveBack(chunk.buffer);
      }
      // An Abort during the last write still leaves no file.
      if (state.abort.aborted) throw new Aborted();
      await writable.close();
      state.fileDone(true);
    } catch (error) {
      await writable.abort().catch(() => {});
      await parent.removeEntry(name).catch(() => {});
      if (error instanceof Aborted) throw error;
      if (!(error instanceof FileFailed))
        await fixedMessageBox('EXPORT_FILE_NOT_WRITTEN', file.name);
      state.fileDone(false);
    }
  }
}

const SPOOL_KEPT = 10 * 60 * 1000;  // ms a spooled .zip outlives its download's start

// Writes the plan's .zip into a spool: the empty directories, then each
// file's header, bytes and descriptor.  A file that fails midway is cut
// off again, header and all.
async function writeZip(core, plan, state, spool) {
  const writer = new ZipWriter();
  const emit = (bytes) => spool.write(bytes, writer.offset - bytes.byteLength);
  // The plan's paths are unique: only a directory that holds nothing needs
  // an entry of its own.
  const parentOf = (path) => path.slice(0, Math.max(0, path.lastIndexOf('/')));
  const parents = new Set([...plan.directories, ...plan.files.map((f) => f.path)].map(parentOf));
  for (const directory of plan.directories)
    if (!parents.has(directory)) await emit(writer.directory(directory + '/'));
  const pool = new ChunkPool(core);
  for await (const [file, source] of openedFiles(core, plan, state)) {
    const entryAt = writer.offset;
    await emit(writer.fileStart(file.path, source.size));
    const dataAt = writer.offset;
    let size = 0;
    try {
      for await (const chunk of source.chunks(state.abort, pool, spool.inWorker ? dataAt : undefined)) {
        if (!spool.inWorker) await spool.write(chunk, dataAt + size);
        size += chunk.byteLength;
        state.bytes(chunk.byteLength);
        pool.giveBack(chunk.buffer);
      }
    } catch (error) {
      if (!(error instanceof FileFailed)) throw error;
      await spool.cut(entryAt);
      writer.dropFile(entryAt);
      state.fileDone(false);
      continue;
    }
    await emit(writer.fileEnd(source.crc, size));
    state.fileDone(true);
  }
  await emit(writer.finish());
}

// Makes the plan's .zip: written into the file picked for it, or handed
// to the browser's downloads once it is whole.
async function exportToZip(core, plan, target, state) {
  const spool = await openSpool(core, target);
  let zip;
  try {
    await writeZip(core, plan, state, spool);
    if (state.abort.aborted) throw new Aborted();
    zip = await spool.close();
  } catch (error) {
    await spool.abandon().catch(() => {});
    throw error;
  }
  if (!zip) return;
  const url = URL.createObjectURL(zip);
  download(url, target.zipName);
  setTimeout(() => URL.revokeObjectURL(url), SPOOL_KEPT);
}

// Runs an export of a plan to a target ({directory}, {zipFile} or {zipName}),
// reporting progress; resolves with {written, failed, aborted}.  The plan
// (the core's) has decided every name: each unique in its folder, none
// with a separator, each path within its limit; they are written as they
// stand.
export async function runExport(core, plan, target, progress) {
  const abort = { aborted: false };
  const p = {
    name: '', filesDone: 0, filesTotal: plan.files.length, bytesDone: 0,
    bytesTotal: plan.files.reduce((sum, f) => sum + f.size, 0),
  };
  const box = progress(() => { abort.aborted = true; });
  let lastPaint = 0;
  const paint = (force) => {
    const now = performance.now();
    if (force || now - lastPaint > 100) {
      lastPaint = now;
      box.update(p);
    }
  };
  const result = { written: 0, failed: 0, aborted: false };
  const state = {
    abort,
    begin(file) { p.name = file.path; paint(true); },
    bytes(n) { p.bytesDone += n; paint(false); },
    fileDone(ok) { p.filesDone += 1; if (ok) result.written += 1; else result.failed += 1; paint(true); },
  };
  paint(true);
  try {
    if (target.directory) await exportToDirectory(core, plan, target.directory, state);
    else await exportToZip(core, plan, target, state);
  } catch (error) {
    if (error instanceof Aborted || abort.aborted) result.aborted = true;
    else throw error;
  } finally {
    box.close();
  }
  return result;
}
