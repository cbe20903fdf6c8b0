// The Kelvora viewer as a web page: choosing the CD, the start screen, the
// password and licence dialogs, and the main view with the folder tree, the
// file list, the status-bar totals, View/Open, Export and Properties.  The
// core runs in a worker (see core.js and worker.js).  This file wires the
// page's parts together:
//   open_cd.js   opening a CD from its folder or image
//   start_up.js  the start screen, password and licence
//   tree.js      the folder tree and its keys
//   list.js      the file list and its keys
//   menus.js     the context menus
//   commands.js  View/Open, Properties and Export
import { $, core, state, show } from './page.js';
import { CODE_PAGES } from './codepage.js';
import { messageBox, showMessages } from './dialogs.js';
import { filesFromInput, filesFromDrop, openCd } from './open_cd.js';
import { startUp } from './start_up.js';
import { buildTree, selectTreeItem, wireTree } from './tree.js';
import { fillList, fillRows, wireList } from './list.js';
import { wireMenus } from './menus.js';
import { viewCommand, propertiesCommand, exportCommand } from './commands.js';

async function openMainView() {
  const tree = await core.call('tree');
  await showMessages(tree.messages);
  $('status').textContent = tree.totals;
  $('cmd-export').disabled = state.cd.noExport;
  buildTree(tree.nodes);
  show('viewer');
  const first = tree.nodes[0];
  if (first) {
    selectTreeItem(first.node, true);
    await fillList(first.node);
  } else {
    fillRows([]);
  }
}

function closeCd() {
  for (const url of state.urls) URL.revokeObjectURL(url);
  state.urls = [];
  state.cd = null;
  $('folder-input').value = '';
  $('image-input').value = '';
  show('landing');
}

async function open(files) {
  const cd = await openCd(files);
  if (!cd) return;
  state.cd = cd;
  if (await startUp(cd)) await openMainView();
  else closeCd();
}

const menus = wireMenus({ view: viewCommand, exportFiles: exportCommand, properties: propertiesCommand });
wireTree({ showFiles: fillList, menu: menus.tree });
wireList({ open: viewCommand, menu: menus.list });

$('cmd-view').onclick = () => { state.source = 'list'; viewCommand(); };
$('cmd-export').onclick = () => exportCommand();
$('cmd-properties').onclick = () => propertiesCommand();
$('cmd-close').onclick = () => closeCd();
// The toolbar acts on the pane used last; clicking it must not change that.
for (const id of ['cmd-view', 'cmd-export', 'cmd-properties'])
  $(id).addEventListener('mousedown', (event) => event.preventDefault());

// The landing: the code page of the names, the two choosers and a drop.
for (const [value, label] of CODE_PAGES) $('codepage').append(new Option(label, value));
$('folder-input').addEventListener('change', (event) => open(filesFromInput(event.target.files)));
$('image-input').addEventListener('change', (event) => open(filesFromInput(event.target.files)));
const zone = $('drop-zone');
document.body.addEventListener('dragover', (event) => {
  event.preventDefault();
  zone.classList.add('over');
});
document.body.addEventListener('dragleave', () => zone.classList.remove('over'));
document.body.addEventListener('drop', async (event) => {
  event.preventDefault();
  zone.classList.remove('over');
  if ($('landing').hidden) return;
  open(await filesFromDrop(event.dataTransfer));
});

window.addEventListener('unhandledrejection', (event) => {
  messageBox('Error:', String((event.reason && event.reason.message) || event.reason));
});
