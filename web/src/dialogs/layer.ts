// Dialogs and first-run cards stack in the order they open, not in the order the page lists them:
// each one takes the next layer when it appears, so the one opened last is on top (the help opened
// from the menu over the welcome card, a card that appears over an open dialog).
const BASE = 100; // the backdrops' own layer in app.css, above the toolbar, menus and the alarm border
let last = BASE;

export function nextLayer(): number {
  last += 1;
  return last;
}
