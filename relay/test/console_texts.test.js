import assert from 'node:assert/strict';
import { test } from 'node:test';
import { endText, rejectText, updateProblemText } from '../console/js/messages.js';

test('what the technician reads about limits, stuck devices and broken pictures', () => {
  assert.equal(rejectText('throttled', 0), 'Zu viele Verbindungsversuche in kurzer Zeit. Bitte etwas später erneut versuchen.');
  assert.equal(endText('device_slow'), 'Das Gerät nimmt keine Daten mehr an. Die Sitzung ist beendet.');
  assert.equal(endText('slow'), 'Die Verbindung zur Konsole ist zu langsam. Die Sitzung ist beendet.');
  const table = [
    ['short', 'kein Bild-Update'], ['kind', 'kein Bild-Update'], ['truncated tile header', 'Kachelkopf abgeschnitten'],
    ['tile size', 'unzulässige Kachelgröße'], ['tile outside screen', 'Kachel außerhalb des Bildschirms'],
    ['tile length', 'Kacheldaten abgeschnitten'], ['not a JPEG', 'Kachel ist kein JPEG'], ['trailing bytes', 'überzählige Bytes'],
    ['screen size', 'unzulässige Bildschirmgröße'],
  ];
  for (const [reason, text] of table) assert.equal(updateProblemText(reason), text, reason);
});
