// The file list of the folder shown: its rows, the selection (Ctrl and
// Shift as in the viewer's list) and its keys.
import { $, core, state } from './page.js';
import { showMessages } from './dialogs.js';
import { menuPosition } from './menus.js';

// Fills the list with the files of a tree node.
export async function fillList(node) {
  const listing = await core.call('list', { node });
  await showMessages(listing.messages);
  state.shownNode = node;
  fillRows(listing.rows);
}

export function fillRows(rows) {
  const body = $('list-body');
  body.replaceChildren();
  state.rows = rows.map((row, index) => {
    const tr = document.createElement('tr');
    tr.setAttribute('role', 'row');
    tr.setAttribute('aria-selected', 'false');
    tr.tabIndex = index === 0 ? 0 : -1;
    tr.dataset.row = index;
    for (const text of [row.name, row.sizeText]) {
      const td = document.createElement('td');
      td.setAttribute('role', 'gridcell');
      td.textContent = text;
      tr.append(td);
    }
    body.append(tr);
    return { ...row, element: tr };
  });
  state.anchor = -1;
}

export function selectedRows() {
  return state.rows.filter((r) => r.element.getAttribute('aria-selected') === 'true');
}

function focusRow(index) {
  for (const r of state.rows) r.element.tabIndex = -1;
  const row = state.rows[index];
  if (!row) return;
  row.element.tabIndex = 0;
  row.element.focus();
  row.element.scrollIntoView({ block: 'nearest' });
}

function selectRows(index, { toggle = false, extend = false } = {}) {
  if (extend && state.anchor >= 0) {
    const [a, b] = [Math.min(state.anchor, index), Math.max(state.anchor, index)];
    state.rows.forEach((r, i) => r.element.setAttribute('aria-selected', String(i >= a && i <= b)));
  } else if (toggle) {
    const el = state.rows[index].element;
    el.setAttribute('aria-selected', String(el.getAttribute('aria-selected') !== 'true'));
    state.anchor = index;
  } else {
    state.rows.forEach((r, i) => r.element.setAttribute('aria-selected', String(i === index)));
    state.anchor = index;
  }
  focusRow(index);
}

const focusedRow = () => document.activeElement.closest && document.activeElement.closest('tbody tr[role=row]');

// The list's mouse and keys: open() is View/Open of the selection,
// menu(x, y) opens the list's context menu there.
export function wireList({ open, menu }) {
  const list = $('list');
  $('list-body').addEventListener('click', (event) => {
    const tr = event.target.closest('tr[role=row]');
    if (!tr) return;
    state.source = 'list';
    selectRows(Number(tr.dataset.row), { toggle: event.ctrlKey || event.metaKey, extend: event.shiftKey });
  });
  $('list-body').addEventListener('dblclick', (event) => {
    const tr = event.target.closest('tr[role=row]');
    if (!tr) return;
    state.source = 'list';
    open();
  });
  list.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    const tr = event.target.closest('tbody tr[role=row]');
    if (tr && event.button === 2) {
      const index = Number(tr.dataset.row);
      if (tr.getAttribute('aria-selected') !== 'true') selectRows(index);
      else focusRow(index);
    }
    const focused = focusedRow();
    const [x, y] = event.button === 2 || !focused ? [event.clientX, event.clientY] : menuPosition(focused);
    menu(x, y);
  });
  list.addEventListener('keydown', (event) => {
    if (!state.rows.length) return;
    const tr = focusedRow();
    const at = tr ? Number(tr.dataset.row) : -1;
    const move = (to) => {
      const index = Math.max(0, Math.min(state.rows.length - 1, to));
      if (event.ctrlKey) focusRow(index);
      else selectRows(index, { extend: event.shiftKey });
    };
    state.source = 'list';
    switch (event.key) {
      case 'ArrowDown': move(at + 1); break;
      case 'ArrowUp': move(at < 0 ? 0 : at - 1); break;
      case 'Home': move(0); break;
      case 'End': move(state.rows.length - 1); break;
      case 'PageDown': move(at + 10); break;
      case 'PageUp': move(at - 10); break;
      case ' ': if (at >= 0) selectRows(at, { toggle: event.ctrlKey }); break;
      case 'a': case 'A':
        if (!event.ctrlKey) return;
        state.rows.forEach((r) => r.element.setAttribute('aria-selected', 'true'));
        break;
      case 'Enter':
        if (at >= 0 && tr.getAttribute('aria-selected') !== 'true') selectRows(at);
        open();
        break;
      case 'F10': if (!event.shiftKey) return; menu(...menuPosition(tr || list)); break;
      default: return;
    }
    event.preventDefault();
  });
  list.addEventListener('focusin', () => { state.source = 'list'; });
}
