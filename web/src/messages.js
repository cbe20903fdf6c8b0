// The system's fixed messages that the page shows of itself ("Finished:",
// "Error Making Dir...(4311)", ...), as the core's table of the viewer's
// messages holds them, word for word: asked of the core once, their %s
// fields filled in order.
import { core } from './page.js';
import { messageBox } from './dialogs.js';

let table = null;

export async function fixedMessageBox(name, ...values) {
  table ??= await core.call('fixedMessages');
  const { caption, text } = table[name];
  let next = 0;
  return messageBox(caption, text.replace(/%s/g, () => String(values[next++] ?? '')));
}
