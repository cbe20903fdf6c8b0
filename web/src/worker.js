// The page's worker: the portable core in WebAssembly, the CD folder mounted
// read-only, and a small request/answer protocol with the page.  Loaded
// from a Blob URL after the core's glue (createKelvoraCore), so that the
// page works from file:// too.
//
// Requests are {id, op, args}; answers {id, result} or {id, error}.  The
// worker reads no file itself: from a file:// page some engines let a
// worker started from a Blob URL read no Blob at all.  The page reads the
// bytes and hands them over with the request that needs them: the end of
// every file in the CD's root (where the viewer file is found), the whole
// viewer file, and each chunk of a file being read.  The core reads them
// through WORKERFS, whose files here are windows of handed-over bytes.
'use strict';

const CD_ROOT = '/cd';
const CHUNK_LIMIT = 16 * 1024 * 1024;

/* global WASM_BASE64 */
let core = null;
let mounted = false;
let buffer = 0;
let bufferSize = 0;
// Names on a CD are in its code page; the core hands each stored byte over
// as one character (U+0000 to U+00FF) and they are decoded here.
let decoder = new TextDecoder('windows-1252');
const ascii = new TextDecoder('ascii');

// The WebAssembly as bytes, so that the glue makes no request for it.
function wasmBytes() {
  const text = atob(WASM_BASE64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

async function start() {
  core = await createKelvoraCore({ print: () => {}, printErr: () => {}, wasmBinary: wasmBytes() });
  core._kv_init();
}

// A file of the CD as WORKERFS sees it: its size, and the windows of its
// bytes handed over so far.  slice() answers the bytes of one window from
// the start asked for (fewer where the window ends, none outside any):
// the core then finds the data short and says so.
class HandedOver {
  constructor(path, size) {
    this.path = path;
    this.size = size;
    this.windows = [];
    this.misses = [];
  }

  hold(offset, bytes) {
    const held = { offset, bytes: new Uint8Array(bytes) };
    this.windows.push(held);
    return held;
  }

  drop(held) {
    this.windows = this.windows.filter((w) => w !== held);
  }

  // Reads outside every window are noted (misses), so that the page can
  // hand their bytes over and the core's read be made again.
  slice(start, end) {
    for (const w of this.windows) {
      const from = start - w.offset;
      if (from >= 0 && from < w.bytes.length) {
        const bytes = w.bytes.subarray(from, Math.min(w.bytes.length, end - w.offset));
        return { size: bytes.length, bytes };
      }
    }
    if (start < this.size) this.misses.push(start);
    return { size: 0, bytes: new Uint8Array(0) };
  }
}

// WORKERFS's read of a file, made here: the bytes of the window go
// straight into the core's memory.  (WORKERFS's own read copies each
// slice once more into a new array before it copies it into the core.)
function readHandedOver(stream, buffer, offset, length, position) {
  if (position >= stream.node.size) return 0;
  const { bytes } = stream.node.contents.slice(position, position + length);
  buffer.set(bytes, offset);
  return bytes.length;
}
let files = new Map();  // path below the CD -> HandedOver

function decodeStored(key, value) {
  if (typeof value !== 'string' || !/[\u0080-\u00ff]/.test(value)) return value;
  return decoder.decode(Uint8Array.from(value, (c) => c.charCodeAt(0)));
}

function answer(pointer) {
  const length = core._kv_result_length();
  return JSON.parse(ascii.decode(core.HEAPU8.subarray(pointer, pointer + length)), decodeStored);
}

// Calls a C function with one text argument given as bytes.
function withBytes(bytes, call) {
  const pointer = core._malloc(bytes.length + 1);
  core.HEAPU8.set(bytes, pointer);
  core.HEAPU8[pointer + bytes.length] = 0;
  try {
    return call(pointer);
  } finally {
    core._free(pointer);
  }
}

function utf8(text) {
  return new TextEncoder().encode(text);
}

// Mounts the CD's files ({path, size, tail}: tail the last bytes of a file
// in the root) and answers the names of the viewer files found.
function mount(list, codepage) {
  decoder = new TextDecoder(codepage || 'windows-1252');
  const FS = core.FS;
  if (mounted) {
    FS.unmount(CD_ROOT);
    mounted = false;
  }
  try {
    FS.mkdir(CD_ROOT);
  } catch (e) {
    // already made by an earlier CD
  }
  files = new Map();
  for (const f of list) {
    const file = new HandedOver(f.path, f.size);
    if (f.tail) file.hold(f.size - f.tail.byteLength, f.tail);
    files.set(f.path, file);
  }
  core.WORKERFS.stream_ops.read = readHandedOver;
  FS.mount(core.WORKERFS, { blobs: [...files.values()].map((f) => ({ name: f.path, data: f })) }, CD_ROOT);
  mounted = true;
  // Names of the page's files reach the core as UTF-8, whatever the CD's
  // code page.
  return withUtf8Names(() => answer(withBytes(utf8(CD_ROOT), (p) => core._kv_find(p))));
}

// Opens the CD, with the whole viewer file's bytes when one was found.
function open(viewer, bytes) {
  if (viewer && bytes) files.get(viewer).hold(0, bytes);
  return answer(withBytes(utf8(CD_ROOT), (p) => core._kv_open(p)));
}

// An ISO image is read where it lies, and where in it the core reads is
// known only as it reads: the image's descriptors, its root directory, the
// ends of the files in the root.  The core's reading is made again until
// every byte it asked for has been handed over, in windows of IMAGE_WINDOW
// around each miss; the windows stay for the later reads of the same
// places (every open of a data file reads the root directory again).
const IMAGE_WINDOW = 256 * 1024;
const IMAGE_HELD_LIMIT = 64 * 1024 * 1024;

// {need: [{offset, length}]} while the core's reading of the image misses
// bytes, then the core's answer.
function findImage(path) {
  const file = files.get(path);
  file.misses = [];
  const found = withUtf8Names(() => answer(withBytes(utf8(`${CD_ROOT}/${path}`), (p) => core._kv_find_image(p))));
  return file.misses.length ? needed(file) : found;
}

function needed(file) {
  const held = file.windows.reduce((sum, w) => sum + w.bytes.length, 0);
  if (held > IMAGE_HELD_LIMIT) throw new Error('The image\'s directories are too large to be read here.');
  const starts = [...new Set(file.misses.map((at) => at - (at % IMAGE_WINDOW)))].sort((a, b) => a - b);
  return { need: starts.map((offset) => ({ offset, length: Math.min(IMAGE_WINDOW, file.size - offset) })) };
}

// The names of an image are UTF-8 (Joliet's are made so), not the CD's
// code page.
function withUtf8Names(call) {
  const names = decoder;
  decoder = new TextDecoder('utf-8');
  try {
    return call();
  } finally {
    decoder = names;
  }
}

// Opens the CD of the image findImage read, with the bytes of its viewer
// file (from start in the image).
function openImage(path, start, bytes) {
  const file = files.get(path);
  if (bytes) file.hold(start, bytes);
  file.misses = [];
  const opened = answer(core._kv_open_image());
  return file.misses.length ? needed(file) : opened;
}

// The CD's file behind a descriptor of the core.
function fileOf(fd) {
  const stream = core.FS.getStream(fd);
  return stream && stream.node && stream.node.contents instanceof HandedOver ? stream.node.contents : null;
}

const open_readers = new Map();  // reader -> HandedOver

function readOpen(entry) {
  const opened = answer(core._kv_read_open(entry));
  if (opened.reader) {
    const file = fileOf(opened.fd);
    open_readers.set(opened.reader, file);
    opened.file = file ? file.path : null;
  }
  return opened;
}

function region(which) {
  const sizePointer = core._malloc(4);
  try {
    const pointer = core._kv_region(which, sizePointer);
    const size = core.HEAPU32[sizePointer >> 2];
    if (!pointer) return null;
    const bytes = core.HEAPU8.slice(pointer, pointer + size);
    core._kv_free(pointer);
    return bytes.buffer;
  } finally {
    core._free(sizePointer);
  }
}

// One chunk of a file's decrypted contents: {buffer, length, crc} (length 0
// at the end; crc the .zip CRC-32 of the file so far), deciphered from the
// chunk's bytes (data, read by the page from offset in the entry's data
// file) back into the same buffer, or {failed, messages} when the data file
// ended early.  With spoolAt the bytes go into the spooled .zip at that
// offset instead, and the buffer comes back as it was, for the next chunk.
function read(reader, data, offset, spoolAt) {
  const file = open_readers.get(reader);
  const held = file && data ? file.hold(offset, data) : null;
  try {
    return readInto(reader, data ? data.byteLength : 0, data, spoolAt);
  } finally {
    if (held) file.drop(held);
  }
}

function readInto(reader, size, into, spoolAt) {
  const want = Math.max(1, Math.min(size, CHUNK_LIMIT));
  if (want > bufferSize) {
    if (buffer) core._free(buffer);
    buffer = core._malloc(want);
    bufferSize = want;
  }
  const got = core._kv_read(reader, buffer, want);
  if (got < 0) return { failed: true, messages: answer(core._kv_messages()).messages };
  const crc = core._kv_read_crc(reader) >>> 0;
  const bytes = core.HEAPU8.subarray(buffer, buffer + got);
  if (spoolAt !== undefined) {
    spool.write(bytes, spoolAt);
    return { buffer: into, length: got, crc };
  }
  if (into && into.byteLength >= got) {
    new Uint8Array(into, 0, got).set(bytes);
    return { buffer: into, length: got, crc };
  }
  return { buffer: bytes.slice().buffer, length: got, crc };
}

// The .zip being made, in a file of the origin-private file system written
// through a synchronous handle, which only a worker gets: the page's memory
// then stays flat, and the bytes of the CD never go back to the page.
// Where the engine gives this page no such storage (a file:// page in some
// engines), spoolOpen answers false and the page keeps the .zip itself.
const SPOOL = 'kelvora-export';
const SPOOL_KEPT = 10 * 60 * 1000;  // ms a spooled .zip outlives its download's start
const spool = {
  folder: null,
  file: null,
  handle: null,

  async open() {
    try {
      const root = await navigator.storage.getDirectory();
      this.folder = await root.getDirectoryHandle(SPOOL, { create: true });
      await this.removeOld();
      this.file = await this.folder.getFileHandle(`${Date.now()}-export.zip`, { create: true });
      if (typeof this.file.createSyncAccessHandle !== 'function') return false;
      this.handle = await this.file.createSyncAccessHandle();
      this.handle.truncate(0);
      return true;
    } catch {
      await this.abandon();
      return false;
    }
  },

  // Removes the spooled .zips whose downloads started long enough ago.
  async removeOld() {
    const now = Date.now();
    const names = [];
    for await (const name of this.folder.keys()) names.push(name);
    for (const name of names)
      if (!(now - Number(name.split('-')[0]) < SPOOL_KEPT)) await this.folder.removeEntry(name).catch(() => {});
  },

  write(bytes, at) {
    let done = 0;
    while (done < bytes.length) {
      const n = this.handle.write(bytes.subarray(done), { at: at + done });
      if (!(n > 0)) throw new Error('The export could not be written.');
      done += n;
    }
  },

  // The whole .zip, as a File of the private file system.
  async close() {
    this.handle.flush();
    this.handle.close();
    this.handle = null;
    return this.file.getFile();
  },

  async abandon() {
    if (this.handle) try { this.handle.close(); } catch { /* closed */ }
    this.handle = null;
    if (this.file) await this.folder.removeEntry(this.file.name).catch(() => {});
    this.file = null;
  },
};

const operations = {
  mount: ({ files: list, codepage }) => mount(list, codepage),
  open: ({ viewer, bytes }) => open(viewer, bytes),
  findImage: ({ path }) => findImage(path),
  hold: ({ path, offset, bytes }) => {
    files.get(path).hold(offset, bytes);
  },
  openImage: ({ path, start, bytes }) => openImage(path, start, bytes),
  unlock: ({ password }) => answer(withBytes(new Uint8Array(password), (p) => core._kv_unlock(p))),
  tree: () => answer(core._kv_tree()),
  list: ({ node }) => answer(core._kv_list(node)),
  properties: ({ node, entry }) => answer(core._kv_properties(node, entry)),
  plan: ({ node, entries = [] }) => answer(withBytes(utf8(entries.join(',')), (e) =>
    withBytes(utf8(decoder.encoding), (codepage) => core._kv_plan(node, e, codepage)))),
  fixedMessages: () => answer(core._kv_fixed_messages()),
  region: ({ which }) => region(which),
  startScreen: (a) =>
    answer(core._kv_start_screen(a.width, a.height, a.bw, a.bh, a.lw, a.lh, a.cellHeight, a.averageWidth)),
  readOpen: ({ entry }) => readOpen(entry),
  read: ({ reader, data, offset, spoolAt }) => read(reader, data, offset, spoolAt),
  spoolOpen: () => spool.open(),
  spoolWrite: ({ bytes, at }) => spool.write(new Uint8Array(bytes), at),
  spoolCut: ({ size }) => spool.handle.truncate(size),
  spoolClose: () => spool.close(),
  spoolAbandon: () => spool.abandon(),
  readClose: ({ reader }) => {
    open_readers.delete(reader);
    core._kv_read_close(reader);
  },
};

const ready = start();

self.onmessage = async (event) => {
  const { id, op, args } = event.data;
  try {
    await ready;
    const result = await operations[op](args || {});
    const moved = result instanceof ArrayBuffer ? result : result && result.buffer;
    const transfer = moved instanceof ArrayBuffer ? [moved] : [];
    self.postMessage({ id, result }, transfer);
  } catch (error) {
    self.postMessage({ id, error: String((error && error.message) || error) });
  }
};
