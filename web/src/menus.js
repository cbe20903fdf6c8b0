// The context menus of the tree and the list: a menu of items at a place,
// its keys, and closing it by a click elsewhere.
import { $, state } from './page.js';

let menuClosed = null;

function closeMenu() {
  $('menu').hidden = true;
  if (menuClosed) menuClosed();
  menuClosed = null;
}

function openMenu(items, x, y, returnFocus) {
  const menu = $('menu');
  menu.replaceChildren();
  for (const { label, run, disabled } of items) {
    const item = document.createElement('div');
    item.setAttribute('role', 'menuitem');
    item.tabIndex = -1;
    item.textContent = label;
    if (disabled) item.setAttribute('aria-disabled', 'true');
    item.onclick = () => {
      if (disabled) return;
      closeMenu();
      run();
    };
    menu.append(item);
  }
  menu.hidden = false;
  menu.style.left = `${Math.min(x, window.innerWidth - menu.offsetWidth - 4)}px`;
  menu.style.top = `${Math.min(y, window.innerHeight - menu.offsetHeight - 4)}px`;
  menuClosed = () => returnFocus && returnFocus.focus();
  menu.firstChild.focus();
}

// Where a menu opened from the keyboard goes: below the element's start.
export function menuPosition(element) {
  const r = element.getBoundingClientRect();
  return [r.left + 16, r.top + r.height];
}

// The menus' keys and mouse; returns the two panes' menus, each opened by
// (x, y) with the commands given ({view, exportFiles, properties}).
export function wireMenus({ view, exportFiles, properties }) {
  $('menu').addEventListener('keydown', (event) => {
    const items = Array.from($('menu').children);
    const at = items.indexOf(document.activeElement);
    if (event.key === 'ArrowDown') items[(at + 1) % items.length].focus();
    else if (event.key === 'ArrowUp') items[(at - 1 + items.length) % items.length].focus();
    else if (event.key === 'Enter' || event.key === ' ') document.activeElement.click();
    else if (event.key === 'Escape' || event.key === 'Tab') closeMenu();
    else return;
    event.preventDefault();
  });
  document.addEventListener('mousedown', (event) => {
    if (!$('menu').hidden && !$('menu').contains(event.target)) closeMenu();
  });
  return {
    tree(x, y) {
      state.source = 'tree';
      const focus = $('tree').querySelector('[tabindex="0"]');
      openMenu([
        { label: 'Export', run: exportFiles, disabled: state.cd.noExport },
        { label: 'Properties', run: properties },
      ], x, y, focus);
    },
    list(x, y) {
      state.source = 'list';
      const focus = document.activeElement;
      openMenu([
        { label: 'View/Open', run: view },
        { label: 'Export', run: exportFiles, disabled: state.cd.noExport },
        { label: 'Properties', run: properties },
      ], x, y, focus);
    },
  };
}
