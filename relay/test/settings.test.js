import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { enrollCodes, parseArgs } from '../src/main.js';
import { Relay } from '../src/relay.js';
import { SettingsError, checkSettings, codesFromEnv, loadCodesFile, resolveSettings } from '../src/settings.js';
import { startRelay, tempDir } from './helpers.js';

// [settings.json content, the message that refuses it, or the values it gives]
const FILES = [
  ['{}', { openEnrollment: false, enrollCodes: [], certNames: ['localhost', '127.0.0.1'], httpHost: '127.0.0.1' }],
  ['{"enrollCodes": ["KASSEN-2026", "filiale-7!"]}', { enrollCodes: ['KASSEN-2026', 'filiale-7!'], openEnrollment: false }],
  ['{"openEnrollment": true}', { openEnrollment: true, enrollCodes: [] }],
  ['{"certNames": ["Relay.Office.LAN", "192.168.1.20", "::1"], "httpHost": "0.0.0.0", "httpPort": "off"}',
    { certNames: ['relay.office.lan', '192.168.1.20', '::1'], httpHost: '0.0.0.0', httpPort: null }],
  ['{"origins": ["https://relay.example:8443", "http://10.0.0.5:8080/"]}', { origins: ['https://relay.example:8443', 'http://10.0.0.5:8080'] }],
  ['{"maxConnections": 100, "maxConnectionsPerAddress": 5}', { maxConnections: 100, maxConnectionsPerAddress: 5 }],
  ['{"enrollCodes": "KASSEN-2026"}', /enrollCodes: not a list of enrollment codes/],
  ['{"enrollCodes": [2026]}', /enrollCodes, code 1: not text/],
  ['{"enrollCodes": ["X"]}', /enrollCodes, code 1: shorter than 8 characters/],
  ['{"enrollCodes": ["KASSEN 2026"]}', /code 1: only printable ASCII characters without spaces/],
  ['{"enrolCodes": ["KASSEN-2026"]}', /unknown setting "enrolCodes"/],
  ['{"openEnrollment": "yes"}', /openEnrollment: not true or false/],
  ['{"openEnrollment": true, "enrollCodes": ["KASSEN-2026"]}', /enrollment codes and open enrollment exclude each other/],
  ['{"port": 70000}', /port: not a port number/],
  ['{"httpHost": "relay.example"}', /httpHost: not an IP address/],
  ['{"certNames": []}', /certNames: not a non-empty list/],
  ['{"certNames": ["bad name"]}', /certNames, entry 1: "bad name" is neither a host name nor an IP address/],
  ['{"origins": ["https://relay.example/console"]}', /origins, entry 1: .* is not an origin/],
  ['{"origins": ["relay.example"]}', /is not an origin/],
  ['{"maxConnections": 0}', /maxConnections: not a whole number/],
  ['{"plainDevices": true, "httpPort": null}', /plainDevices needs the plain HTTP port/],
  ['[]', /not a JSON object/],
  ['{"enrollCodes": [', /not valid JSON/],
];

test('settings files: what is taken and what refuses to start', () => {
  for (const [text, want] of FILES) {
    let got;
    try {
      got = resolveSettings(checkSettings(JSON.parse(text), 'settings.json'), {});
    } catch (err) {
      got = err;
    }
    if (want instanceof RegExp) {
      assert.ok(got instanceof SettingsError || got instanceof SyntaxError, `${text}: accepted`);
      if (got instanceof SettingsError) assert.match(got.message, want, text);
    } else {
      assert.ok(!(got instanceof Error), `${text}: ${got.message}`);
      for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, `${text}: ${k}`);
    }
  }
});

test('a relay with bad settings does not start, and says why', async (t) => {
  // (Port settings are overridden here: the test relay takes free ports.)
  for (const [text, want] of FILES.filter(([f, w]) => w instanceof RegExp && !/port/i.test(f))) {
    const stateDir = await tempDir();
    t.after(() => rm(stateDir, { recursive: true, force: true }));
    await writeFile(path.join(stateDir, 'settings.json'), text);
    const relay = new Relay({ stateDir, port: 0, httpPort: 0, log: () => {} });
    await assert.rejects(relay.start(), (err) => err instanceof SettingsError && want.test(err.message), text);
    await relay.stop();
  }
  // Options given in code are checked the same way.
  await assert.rejects(startRelay(t, { enrollCodes: 'KASSEN-2026' }), /options: enrollCodes: not a list/);
  await assert.rejects(startRelay(t, { enrollCodes: ['KASSEN-2026'], openEnrollment: true }), /exclude each other/);
});

test('no technician account: the relay refuses to start and tells how to add one', async (t) => {
  const stateDir = await tempDir();
  t.after(() => rm(stateDir, { recursive: true, force: true }));
  const relay = new Relay({ stateDir, port: 0, httpPort: 0, log: () => {} });
  await assert.rejects(relay.start(), new RegExp(`no technician accounts in .*technicians.json; add one with: velmora-relay --state ${stateDir} --add-technician NAME`));
});

test('enrollment codes from a file and from the environment, never from the command line', async (t) => {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'velmora-codes-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'codes');
  await writeFile(file, '# Filialen\nKASSEN-2026\n\n  filiale-7!  \r\n');
  assert.deepEqual(await loadCodesFile(file), ['KASSEN-2026', 'filiale-7!']);
  await writeFile(file, '# nothing\n\n');
  await assert.rejects(loadCodesFile(file), /holds no enrollment codes/);
  await writeFile(file, 'KASSEN-2026\nshort\n');
  await assert.rejects(loadCodesFile(file), /codes, line 2: shorter than 8 characters/);
  await assert.rejects(loadCodesFile(path.join(dir, 'missing')), /ENOENT/);

  assert.deepEqual(codesFromEnv('KASSEN-2026, filiale-7!', 'VELMORA_ENROLL_CODES'), ['KASSEN-2026', 'filiale-7!']);
  assert.throws(() => codesFromEnv(' , ', 'VELMORA_ENROLL_CODES'), /VELMORA_ENROLL_CODES: holds no enrollment codes/);
  assert.throws(() => codesFromEnv('KASSEN-2026,1234', 'VELMORA_ENROLL_CODES'), /VELMORA_ENROLL_CODES, code 2: shorter/);

  await writeFile(file, 'KASSEN-2026\n');
  const { opts } = parseArgs(['--enroll-codes-file', file], {});
  assert.deepEqual(await enrollCodes(opts, { VELMORA_ENROLL_CODES: 'filiale-7!' }), ['KASSEN-2026', 'filiale-7!']);
  assert.equal(await enrollCodes(parseArgs([], {}).opts, {}), undefined);
});

// [arguments, the message that refuses them, or options they give]
const ARGS = [
  [['--enroll', 'KASSEN-2026'], /--enroll is not accepted: a code on the command line shows in the process list/],
  [['--port', '8443', '--http-port', 'off', '--http-host', '0.0.0.0'], { port: 8443, httpPort: null, httpHost: '0.0.0.0' }],
  [['--cert-name', 'relay.lan', '--cert-name', '10.0.0.5', '--origin', 'https://relay.lan:8443'],
    { certNames: ['relay.lan', '10.0.0.5'], origins: ['https://relay.lan:8443'] }],
  [['--open-enrollment'], { openEnrollment: true }],
  [['--port', '8443x'], /not a port: 8443x/],
  [['--port'], /--port needs a value/],
  [['--token-file', 'x'], /--token-file goes with --add-technician/],
  [['--frobnicate'], /unknown argument --frobnicate/],
];

test('command lines as a table', () => {
  for (const [argv, want] of ARGS) {
    if (want instanceof RegExp) {
      assert.throws(() => parseArgs(argv, {}), want, argv.join(' '));
    } else {
      const { action, opts } = parseArgs(argv, {});
      assert.equal(action, 'run');
      for (const [k, v] of Object.entries(want)) assert.deepEqual(opts[k], v, `${argv.join(' ')}: ${k}`);
    }
  }
  assert.equal(parseArgs(['--add-technician', 'Anna Berg'], {}).action, 'add');
  assert.equal(parseArgs([], { VELMORA_RELAY_STATE: '/srv/relay' }).opts.stateDir, '/srv/relay');
});
