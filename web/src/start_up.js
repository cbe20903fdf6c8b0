// Start-up of an opened CD: the start screen, then the password and the
// licence dialogs over it.
import { $, core, state, show } from './page.js';
import { encodeText } from './codepage.js';
import { drawStartScreen } from './start_screen.js';
import { messageBox, showMessages, passwordDialog, licenceDialog } from './dialogs.js';

const START_SCREEN_PERIOD = 200;  // ms, the start screen's one timer period

// Shows the start screen and asks for the password and the licence's
// acceptance; resolves with true when the main view may open.
export async function startUp(cd) {
  show('start-screen');
  await drawStartScreen(core, $('start-screen'), cd);
  // The start screen fills the window, as the viewer's fills the screen.
  const redraw = () => drawStartScreen(core, $('start-screen'), cd);
  window.addEventListener('resize', redraw);
  try {
    return await startUpDialogs(cd);
  } finally {
    window.removeEventListener('resize', redraw);
  }
}

async function startUpDialogs(cd) {
  await new Promise((resolve) => setTimeout(resolve, START_SCREEN_PERIOD));
  if (cd.password && !(await askPassword())) return false;
  return cd.licence === null || licenceDialog(cd.licence);
}

function askPassword() {
  return passwordDialog(async (text) => {
    const verdict = await core.call('unlock', { password: encodeText(text, state.codepage) });
    await showMessages(verdict.messages);
    if (verdict.result === 'correct') return 'correct';
    if (verdict.result === 'too-long') {
      await messageBox(verdict.caption, verdict.text);
      return 'retry';
    }
    const answer = await messageBox(verdict.caption, verdict.text, ['Yes', 'No']);
    return answer === 'Yes' ? 'retry' : 'cancel';
  });
}
