// The folder tree: built from the core's nodes in pre-order, one selected
// item, folders opened and closed, and its keys.
import { $, state } from './page.js';
import { menuPosition } from './menus.js';

// The tree is flat: every item a child of the tree, its depth, place and
// count among its siblings in ARIA attributes, so that an item's content is
// its own label alone (its accessible name).  The items below a closed
// folder are hidden.
export function buildTree(nodes) {
  const root = $('tree');
  root.replaceChildren();
  state.nodes.clear();
  const siblings = new Map();  // parent -> its children in order
  for (const n of nodes) {
    if (!siblings.has(n.parent)) siblings.set(n.parent, []);
    siblings.get(n.parent).push(n.node);
  }
  for (const n of nodes) {
    const item = document.createElement('li');
    item.setAttribute('role', 'treeitem');
    item.setAttribute('aria-selected', 'false');
    item.tabIndex = -1;
    item.dataset.node = n.node;
    const parent = state.nodes.get(n.parent);
    const level = parent ? parent.level + 1 : 1;
    const family = siblings.get(n.parent);
    item.setAttribute('aria-level', String(level));
    item.setAttribute('aria-setsize', String(family.length));
    item.setAttribute('aria-posinset', String(family.indexOf(n.node) + 1));
    item.style.setProperty('--level', String(level - 1));
    // The expand arrow is drawn, not read: the name is the label's text.
    const arrow = document.createElement('span');
    arrow.className = 'arrow';
    arrow.setAttribute('aria-hidden', 'true');
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = n.label;
    item.append(arrow, label);
    if (n.hasChildren) item.setAttribute('aria-expanded', String(n.expanded));
    root.append(item);
    state.nodes.set(n.node, { ...n, level, element: item });
  }
  showOpenItems();
}

// Hides every item below a closed folder, shows the others.
function showOpenItems() {
  for (const n of state.nodes.values()) {
    const parent = state.nodes.get(n.parent);
    n.element.hidden = Boolean(parent) &&
      (parent.element.hidden || parent.element.getAttribute('aria-expanded') !== 'true');
  }
}

function treeItems() {
  // The visible items in order.
  return Array.from($('tree').querySelectorAll('[role=treeitem]:not([hidden])'));
}

export function selectedTreeNode() {
  const item = $('tree').querySelector('[role=treeitem][aria-selected=true]');
  return item ? Number(item.dataset.node) : -1;
}

export function selectTreeItem(node, focus) {
  for (const item of $('tree').querySelectorAll('[aria-selected=true]')) {
    item.setAttribute('aria-selected', 'false');
    item.tabIndex = -1;
  }
  const n = state.nodes.get(node);
  if (!n) return;
  n.element.setAttribute('aria-selected', 'true');
  n.element.tabIndex = 0;
  if (focus) n.element.focus();
}

function setExpanded(node, expanded) {
  const n = state.nodes.get(node);
  if (!n || !n.hasChildren) return;
  n.element.setAttribute('aria-expanded', String(expanded));
  showOpenItems();
}

// The tree's mouse and keys: showFiles(node) fills the list with a
// folder's files, menu(x, y) opens the tree's context menu there.
export function wireTree({ showFiles, menu }) {
  const tree = $('tree');
  tree.addEventListener('click', (event) => {
    const item = event.target.closest('[role=treeitem]');
    if (!item) return;
    state.source = 'tree';
    const node = Number(item.dataset.node);
    selectTreeItem(node, true);
    showFiles(node);
  });
  tree.addEventListener('dblclick', (event) => {
    const item = event.target.closest('[role=treeitem]');
    if (!item) return;
    const node = Number(item.dataset.node);
    setExpanded(node, item.getAttribute('aria-expanded') !== 'true');
  });
  tree.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    const item = event.target.closest('[role=treeitem]');
    if (item && event.button === 2) selectTreeItem(Number(item.dataset.node), true);
    const focused = tree.querySelector('[tabindex="0"]');
    const [x, y] = event.button === 2 || !focused ? [event.clientX, event.clientY] : menuPosition(focused);
    menu(x, y);
  });
  tree.addEventListener('keydown', (event) => {
    const items = treeItems();
    const current = document.activeElement.closest('[role=treeitem]');
    const at = items.indexOf(current);
    if (at < 0) return;
    const node = Number(current.dataset.node);
    const n = state.nodes.get(node);
    const expanded = current.getAttribute('aria-expanded') === 'true';
    const select = (item) => selectTreeItem(Number(item.dataset.node), true);
    // Moving the selection does not refill the list; Enter does, as a click.
    switch (event.key) {
      case 'ArrowDown': if (at + 1 < items.length) select(items[at + 1]); break;
      case 'ArrowUp': if (at > 0) select(items[at - 1]); break;
      case 'Home': select(items[0]); break;
      case 'End': select(items[items.length - 1]); break;
      case 'ArrowRight':
        if (n.hasChildren && !expanded) setExpanded(node, true);
        else if (n.hasChildren && at + 1 < items.length) select(items[at + 1]);
        break;
      case 'ArrowLeft':
        if (n.hasChildren && expanded) setExpanded(node, false);
        else if (n.parent >= 0) selectTreeItem(n.parent, true);
        break;
      case 'Enter': case ' ': state.source = 'tree'; showFiles(node); break;
      case 'F10': if (!event.shiftKey) return; menu(...menuPosition(current)); break;
      default: return;
    }
    event.preventDefault();
  });
  tree.addEventListener('focusin', () => { state.source = 'tree'; });
}
