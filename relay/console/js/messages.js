// What the technician reads when the device or the relay says no, or a
// session ends.

function seconds(wait) {
  const s = Math.max(0, Number(wait) || 0);
  if (s >= 120) return `${Math.ceil(s / 60)} min`;
  return `${s} s`;
}

export function rejectText(reason, wait) {
  switch (reason) {
    case 'password':
      return wait > 0
        ? `Falsches Passwort. Zu viele Fehlversuche: das Gerät ist jetzt für ${seconds(wait)} gesperrt.`
        : 'Falsches Passwort oder falscher Schlüssel.';
    case 'locked':
      return `Das Gerät ist nach zu vielen Fehlversuchen gesperrt. Erneut versuchen in ${seconds(wait)}.`;
    case 'busy':
      return 'Das Gerät ist bereits in einer Sitzung mit einem anderen Techniker.';
    case 'offline':
      return 'Das Gerät ist nicht mit dem Relay verbunden.';
    case 'no_capture':
      return 'Das Gerät kann seinen Bildschirm gerade nicht aufnehmen.';
    case 'protocol':
      return 'Die Anfrage passte nicht zum Stand des Geräts. Bitte erneut verbinden.';
    case 'in_session':
      return 'Es läuft schon eine Sitzung in diesem Fenster.';
    case 'throttled':
      return 'Zu viele Verbindungsversuche in kurzer Zeit. Bitte etwas später erneut versuchen.';
    default:
      return `Das Gerät hat die Sitzung abgelehnt (${reason || 'ohne Grund'}).`;
  }
}

export function endText(reason) {
  switch (reason) {
    case 'technician':
      return 'Sitzung beendet.';
    case 'device':
      return 'Das Gerät hat die Sitzung beendet.';
    case 'device_gone':
      return 'Die Verbindung zum Gerät ist abgebrochen. Die Sitzung ist beendet.';
    case 'bad_update':
      return 'Das Gerät hat ein fehlerhaftes Bild gesendet. Die Sitzung ist beendet.';
    case 'timeout':
      return 'Das Gerät hat nicht rechtzeitig geantwortet. Bitte erneut verbinden.';
    case 'slow':
      return 'Die Verbindung zur Konsole ist zu langsam. Die Sitzung ist beendet.';
    case 'device_slow':
      return 'Das Gerät nimmt keine Daten mehr an. Die Sitzung ist beendet.';
    default:
      return 'Die Sitzung ist beendet.';
  }
}

// Why a screen update was refused (the reasons of readScreenUpdate).
export function updateProblemText(reason) {
  switch (reason) {
    case 'short':
    case 'kind':
      return 'kein Bild-Update';
    case 'truncated tile header':
      return 'Kachelkopf abgeschnitten';
    case 'tile size':
      return 'unzulässige Kachelgröße';
    case 'tile outside screen':
      return 'Kachel außerhalb des Bildschirms';
    case 'tile length':
      return 'Kacheldaten abgeschnitten';
    case 'not a JPEG':
      return 'Kachel ist kein JPEG';
    case 'trailing bytes':
      return 'überzählige Bytes';
    case 'screen size':
      return 'unzulässige Bildschirmgröße';
    default:
      return reason;
  }
}
