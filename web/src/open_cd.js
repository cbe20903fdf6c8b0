// Opening a CD: the files of its folder or its ISO image, chosen or
// dropped, handed to the worker, which finds the viewer file and opens it.
import { $, core, state } from './page.js';
import { messageBox, showMessages } from './dialogs.js';

// Files of a directory input: paths below the chosen folder.
export function filesFromInput(list) {
  return Array.from(list, (file) => {
    const relative = file.webkitRelativePath || file.name;
    const cut = relative.indexOf('/');
    return { path: cut < 0 ? relative : relative.slice(cut + 1), file };
  });
}

function readAllEntries(reader) {
  return new Promise((resolve, reject) => {
    const all = [];
    const more = () => reader.readEntries((batch) => {
      if (!batch.length) resolve(all);
      else { all.push(...batch); more(); }
    }, reject);
    more();
  });
}

async function walkEntry(entry, prefix, out) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    out.push({ path: prefix + entry.name, file });
  } else if (entry.isDirectory) {
    for (const child of await readAllEntries(entry.createReader()))
      await walkEntry(child, prefix + entry.name + '/', out);
  }
}

// Files of a drop: a dropped folder is the CD folder; dropped files are
// taken as its contents, and a file dropped alone may be its image.
export async function filesFromDrop(transfer) {
  const entries = Array.from(transfer.items, (item) => item.webkitGetAsEntry && item.webkitGetAsEntry())
    .filter(Boolean);
  // Without entries (a browser that gives none) the dropped files are all.
  if (!entries.length) return Array.from(transfer.files, (file) => ({ path: file.name, file }));
  const out = [];
  if (entries.length === 1 && entries[0].isDirectory) {
    for (const child of await readAllEntries(entries[0].createReader())) await walkEntry(child, '', out);
  } else {
    for (const entry of entries) await walkEntry(entry, '', out);
  }
  return out;
}

// The last four bytes of a file are where a viewer file has its trailer's
// mark; the core looks for the viewer file in the CD's root by them.
const TAIL = 4;

// Hands the CD's files to the worker: their names and sizes, the ends of
// those in the root, then the whole viewer file once the core found it.
async function mountCd(files) {
  core.files = new Map(files.map((f) => [f.path, f.file]));
  const list = [];
  const moved = [];
  for (const { path, file } of files) {
    const entry = { path, size: file.size };
    if (!path.includes('/') && file.size >= TAIL) {
      entry.tail = await core.bytes(path, file.size - TAIL, file.size);
      moved.push(entry.tail);
    }
    list.push(entry);
  }
  const found = await core.call('mount', { files: list, codepage: state.codepage }, moved);
  const viewer = found.viewers.length === 1 ? found.viewers[0] : null;
  const bytes = viewer ? await core.bytes(viewer, 0, core.files.get(viewer).size) : null;
  return core.call('open', { viewer, bytes }, bytes ? [bytes] : []);
}

// An ISO image is read where it lies (see worker.js): the core's reading is
// made again, with the bytes it missed handed over, until it reads whole.
const IMAGE_ROUNDS = 1000;

async function readWhereItLies(path, op, args, transfer = []) {
  let request = args;
  for (let round = 0; round < IMAGE_ROUNDS; round++) {
    const answer = await core.call(op, request, round ? [] : transfer);
    if (!answer.need) return answer;
    for (const { offset, length } of answer.need) {
      const bytes = await core.bytes(path, offset, offset + length);
      await core.call('hold', { path, offset, bytes }, [bytes]);
    }
    request = { ...args, bytes: null };
  }
  throw new Error(`The image ${path} is laid out too widely to be read here.`);
}

// One file chosen or dropped alone may be the CD's ISO image; null when it
// is no disc image.
async function mountImage({ path, file }) {
  core.files = new Map([[path, file]]);
  await core.call('mount', { files: [{ path, size: file.size }], codepage: state.codepage });
  const found = await readWhereItLies(path, 'findImage', { path });
  if (found.image === false) return null;
  if (found.ok === false) return found;
  const viewer = found.viewers.length === 1 ? found.viewers[0] : null;
  const bytes = viewer ? await core.bytes(path, viewer.start, viewer.start + viewer.length) : null;
  const start = viewer ? viewer.start : 0;
  return readWhereItLies(path, 'openImage', { path, start, bytes }, bytes ? [bytes] : []);
}

// Opens the CD of the files chosen or dropped, in the code page chosen on
// the landing: the result of opening once it opened, else null (after its
// messages).
export async function openCd(files) {
  if (!files.length) return null;
  $('busy').hidden = false;
  let cd;
  try {
    state.codepage = $('codepage').value;
    const alone = files.length === 1 && !files[0].path.includes('/');
    cd = (alone && (await mountImage(files[0]))) || (await mountCd(files));
  } catch (error) {
    $('busy').hidden = true;
    await messageBox('Error:', `The CD cannot be read: ${error.message}`);
    return null;
  }
  $('busy').hidden = true;
  await showMessages(cd.messages);
  return cd.ok ? cd : null;
}
