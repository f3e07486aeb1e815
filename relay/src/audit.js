// The audit trail: one JSON object a line in "audit.log" in the state
// folder: when, what, and who from where about which device. Appended
// synchronously so that the order on disk is the order of events; the
// events are few (logins, sessions, keys, enrollments), never per update.
import { appendFileSync } from 'node:fs';

export class AuditLog {
  constructor(file, { now = () => new Date(), onError = () => {} } = {}) {
    this.file = file;
    this.now = now;
    this.onError = onError;
  }

  write(event, fields = {}) {
    const line = JSON.stringify({ time: this.now().toISOString(), event, ...fields });
    try {
      appendFileSync(this.file, line + '\n', { mode: 0o600 });
    } catch (err) {
      this.onError(err);
    }
  }
}
