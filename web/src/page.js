// What the page's modules share: the core in its worker, the state of the
// open CD, and the page's three screens.
import { Core } from './core.js';

export const $ = (id) => document.getElementById(id);

export const core = new Core();

export const state = {
  cd: null,            // the result of opening: settings, flags, licence
  nodes: new Map(),    // tree node index -> {node, parent, label, element}
  shownNode: -1,       // the node whose files the list shows
  rows: [],            // the list's rows: {entry, name, sizeText, element}
  anchor: -1,          // the list row a Shift selection extends from
  source: 'tree',      // the pane whose menu or command ran last
  urls: [],            // object URLs of opened files, freed with the CD
  codepage: 'windows-1252',  // of the names and the password
};

// Shows one of the landing, the start screen and the main view.
export function show(which) {
  for (const id of ['landing', 'start-screen', 'viewer']) $(id).hidden = id !== which;
}

// Hands a Blob's URL to the browser's downloads under a name.
export function download(url, name) {
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
}
