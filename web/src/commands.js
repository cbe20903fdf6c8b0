// The commands of the toolbar and the menus: View/Open, Properties and
// Export, each on the pane used last (state.source).
import { core, state, download } from './page.js';
import { messageBox, showMessages, propertiesDialog, ProgressBox } from './dialogs.js';
import { openEntry, runExport, FileFailed, Aborted } from './export.js';
import { selectedRows } from './list.js';
import { selectedTreeNode } from './tree.js';
import { fixedMessageBox } from './messages.js';

const VIEWABLE = {
  jpg: 'image/jpeg', jpeg: 'image/jpeg', png: 'image/png', gif: 'image/gif', bmp: 'image/bmp',
  webp: 'image/webp', svg: 'image/svg+xml', ico: 'image/x-icon', pdf: 'application/pdf',
  txt: 'text/plain', log: 'text/plain', csv: 'text/plain', ini: 'text/plain', md: 'text/plain',
  mp3: 'audio/mpeg', wav: 'audio/wav', ogg: 'audio/ogg', oga: 'audio/ogg', flac: 'audio/flac',
  m4a: 'audio/mp4', mp4: 'video/mp4', m4v: 'video/mp4', webm: 'video/webm', ogv: 'video/ogg',
};

function typeOf(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? null : VIEWABLE[name.slice(dot + 1).toLowerCase()] || null;
}

// View/Open: the first selected row's decrypted contents in a new tab when
// the browser can show them, else as a download.
export async function viewCommand() {
  const row = selectedRows()[0];
  if (!row) return;
  const type = typeOf(row.name);
  // The tab is opened at once, while the click still counts as the user's.
  const tab = type ? window.open('', '_blank') : null;
  const abort = { aborted: false };
  let box = null;
  const boxTimer = setTimeout(() => {
    box = new ProgressBox('Opening...', () => { abort.aborted = true; });
  }, 300);
  const parts = [];
  let failed = false;
  try {
    const source = await openEntry(core, row.entry);
    let done = 0;
    for await (const chunk of source.chunks(abort)) {
      parts.push(new Blob([chunk]));
      done += chunk.byteLength;
      if (box) box.update({ name: row.name, bytesDone: done, bytesTotal: source.size, filesDone: 0, filesTotal: 1 });
    }
  } catch (error) {
    failed = true;
    if (!(error instanceof FileFailed) && !(error instanceof Aborted)) await messageBox('Error:', error.message);
  } finally {
    clearTimeout(boxTimer);
    if (box) box.close();
  }
  if (failed) {
    if (tab) tab.close();
    return;
  }
  const blob = new Blob(parts, { type: type ? await declaredType(type, parts) : 'application/octet-stream' });
  const url = URL.createObjectURL(blob);
  state.urls.push(url);
  if (tab) showInTab(tab, row.name, type, url, blob);
  else download(url, row.name);
}

// A text's type with its encoding: UTF-8 when the bytes are valid UTF-8,
// else the CD's code page (the one its names are in).
async function declaredType(type, parts) {
  if (type !== 'text/plain') return type;
  const bytes = new Uint8Array(await new Blob(parts).arrayBuffer());
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return 'text/plain;charset=utf-8';
  } catch {
    return `text/plain;charset=${state.codepage}`;
  }
}

// Shows a file in the tab opened for it, under its own name: a picture,
// a sound, a video or a text in a document titled with the name, with a
// link that saves it under that name.  A PDF goes to the browser's own
// viewer, which a document of this page may not frame.
async function showInTab(tab, name, type, url, blob) {
  if (type === 'application/pdf') {
    tab.location.href = url;
    return;
  }
  const doc = tab.document;
  doc.title = name;
  const body = doc.body || doc.documentElement.appendChild(doc.createElement('body'));
  body.replaceChildren();
  const save = doc.createElement('a');
  save.href = url;
  save.download = name;
  save.textContent = `Save ${name}`;
  const holder = doc.createElement('p');
  holder.append(save);
  let shown;
  if (type.startsWith('image/')) {
    shown = doc.createElement('img');
    shown.alt = name;
  } else if (type.startsWith('audio/') || type.startsWith('video/')) {
    shown = doc.createElement(type.startsWith('audio/') ? 'audio' : 'video');
    shown.controls = true;
  } else {
    shown = doc.createElement('pre');
    const charset = blob.type.split('charset=')[1] || 'utf-8';
    shown.textContent = new TextDecoder(charset).decode(await blob.arrayBuffer());
  }
  if (shown.tagName !== 'PRE') shown.src = url;
  body.append(holder, shown);
}

export async function propertiesCommand() {
  let lines;
  if (state.source === 'list') {
    // The first selected row; without one, the dialog's own template texts.
    const row = selectedRows()[0];
    lines = await core.call('properties', row ? { node: state.shownNode, entry: row.entry } : { node: -1, entry: -1 });
  } else {
    lines = await core.call('properties', { node: selectedTreeNode(), entry: -1 });
  }
  await showMessages(lines.messages);
  await propertiesDialog(lines);
}

// Where the export goes: a folder the user picks where the browser offers
// that, else a .zip written into a file the user picks, else a .zip
// download.  Null when the user cancelled a picker.
async function pickTarget(zipName) {
  if (typeof window.showDirectoryPicker === 'function') {
    try {
      const directory = await window.showDirectoryPicker({ id: 'kelvora-export', mode: 'readwrite' });
      return { directory, name: directory.name };
    } catch (error) {
      if (error && error.name === 'AbortError') return null;
      // Refused (for instance a system folder): a .zip instead.
    }
  }
  if (typeof window.showSaveFilePicker === 'function') {
    try {
      const zipFile = await window.showSaveFilePicker({
        id: 'kelvora-export', suggestedName: zipName,
        types: [{ description: 'Zip archive', accept: { 'application/zip': ['.zip'] } }],
      });
      return { zipFile, name: zipFile.name };
    } catch (error) {
      if (error && error.name === 'AbortError') return null;
    }
  }
  return { zipName, name: `the download ${zipName}` };
}

const progressBox = (onAbort) => new ProgressBox('Exporting...', onAbort);

export async function exportCommand() {
  if (!state.cd || state.cd.noExport) return;  // the command is ignored
  if (state.source === 'list') {
    const rows = selectedRows();
    if (!rows.length) return;
    const target = await pickTarget('Kelvora files.zip');
    if (!target) return;
    // One plan for all the rows: two rows of one name land on two names.
    const plan = await core.call('plan', { node: state.shownNode, entries: rows.map((row) => row.entry) });
    await showMessages(plan.messages);
    const result = await runExport(core, plan, target, progressBox);
    if (!result.aborted) await fixedMessageBox('FILES_EXPORTED', target.name);
    return;
  }
  const node = selectedTreeNode();
  if (node < 0) {
    await fixedMessageBox('SELECT_FOLDER_TO_EXPORT');
    return;
  }
  const name = state.nodes.get(node).label;
  const target = await pickTarget(`${name}.zip`);
  if (!target) return;
  const plan = await core.call('plan', { node });
  await showMessages(plan.messages);
  const result = await runExport(core, plan, target, progressBox);
  if (!result.aborted) await fixedMessageBox('FOLDER_EXPORTED', name, target.name);
}
