// Where a .zip export is written while it is made.  Each spool writes a
// piece at its offset in the .zip, cuts the .zip back to an offset (a file
// that failed midway), and on close gives the whole .zip as a Blob to hand
// to the browser's downloads, or null when it is already in its place.
//
// In the order they are taken:
//   - a file the user picked (the save picker, where the engine has one):
//     the .zip is written into it as it is made, and is finished when the
//     file is closed; nothing is kept;
//   - the worker's file of the origin-private file system, where the
//     engine gives the page one: the .zip is spooled to disk and the
//     download starts with the whole file;
//   - Blobs of the pieces, which the engine keeps in memory or, past a
//     size of its own, on disk.
// (A Blob put in IndexedDB to move it to disk is refused by one engine and
// fails midway in another.)

class PickedFileSpool {
  constructor(handle, writable) {
    this.handle = handle;
    this.writable = writable;
    this.inWorker = false;
  }

  write(bytes, at) {
    return this.writable.write({ type: 'write', position: at, data: bytes });
  }

  cut(size) { return this.writable.truncate(size); }

  async close() {
    await this.writable.close();
    return null;
  }

  // An abandoned .zip leaves no file behind, as an abandoned folder export
  // leaves no partial file.
  async abandon() {
    await this.writable.abort().catch(() => {});
    if (typeof this.handle.remove === 'function') await this.handle.remove().catch(() => {});
  }
}

class WorkerSpool {
  constructor(core) {
    this.core = core;
    this.inWorker = true;  // a file's chunks are written by the worker itself
  }

  write(bytes, at) {
    const own = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
    return this.core.call('spoolWrite', { bytes: own.buffer, at }, [own.buffer]);
  }

  cut(size) { return this.core.call('spoolCut', { size }); }
  close() { return this.core.call('spoolClose'); }
  abandon() { return this.core.call('spoolAbandon'); }
}

// The .zip as Blobs of its pieces, each with its offset.
class BlobSpool {
  constructor() {
    this.pieces = [];  // {at, blob}, in order
    this.inWorker = false;
  }

  async write(bytes, at) {
    this.pieces.push({ at, blob: new Blob([bytes]) });
  }

  async cut(size) {
    this.pieces = this.pieces.filter((p) => p.at < size)
      .map((p) => (p.at + p.blob.size > size ? { at: p.at, blob: p.blob.slice(0, size - p.at) } : p));
  }

  async close() {
    const zip = new Blob(this.pieces.map((p) => p.blob), { type: 'application/zip' });
    this.pieces = [];
    return zip;
  }

  async abandon() {
    this.pieces = [];
  }
}

// The spool of an export to target ({zipFile} a picked file's handle, or
// {zipName} a download).
export async function openSpool(core, target) {
  if (target.zipFile) return new PickedFileSpool(target.zipFile, await target.zipFile.createWritable());
  return (await core.call('spoolOpen')) ? new WorkerSpool(core) : new BlobSpool();
}
