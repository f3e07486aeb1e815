// The relay checks screen updates with the console's own reader, so both
// sides agree on what a sound update is.
import { readScreenUpdate } from '../console/js/screen_update.js';

export { MAX_SCREEN_SIDE, MAX_TILE_ROWS, UPDATE_KIND, readScreenUpdate } from '../console/js/screen_update.js';

// Returns null when the update is sound, otherwise a short reason.
export function checkScreenUpdate(buf, screenW, screenH) {
  return readScreenUpdate(buf, screenW, screenH).error ?? null;
}
