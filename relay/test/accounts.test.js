import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { Accounts, isAccountName, splitToken } from '../src/accounts.js';

test('technician accounts keep scrypt digests, never tokens', async (t) => {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'velmora-accounts-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const accounts = Accounts.inStateDir(dir);
  const anna = await accounts.issue('Anna Berg', { cost: 1024 });
  const jo = await accounts.issue('Jörg O\'Neill', { cost: 1024 });
  assert.match(anna, /^Anna Berg:[A-Za-z0-9_-]{32}$/);
  const file = path.join(dir, 'technicians.json');
  const text = await readFile(file, 'utf8');
  assert.ok(!text.includes(anna.split(':')[1]) && !text.includes(jo.split(':')[1]));
  assert.match(text, /"digest": "scrypt\$1024\$/);
  assert.equal((await stat(file)).mode & 0o777, 0o600);

  const again = await Accounts.inStateDir(dir).load();
  assert.deepEqual(again.names(), ['Anna Berg', 'Jörg O\'Neill']);
  // [token, account it opens]
  const table = [[anna, 'Anna Berg'], [jo, 'Jörg O\'Neill'], [`Anna Berg:${jo.split(':')[1]}`, null], ['Anna Berg:', null],
    [anna.toLowerCase(), null], ['nobody:x', null], ['', null], [anna.split(':')[1], null]];
  for (const [token, want] of table) assert.equal(await again.check(token), want, token);
  // A new token replaces the old one.
  const anna2 = await again.issue('Anna Berg', { cost: 1024 });
  assert.equal(await again.check(anna), null);
  assert.equal(await again.check(anna2), 'Anna Berg');
  await again.remove('Anna Berg');
  assert.equal(await again.check(anna2), null);
});

test('account names and tokens as tables', () => {
  for (const name of ['Anna', 'Anna Berg', 'j.o', 'Techniker 7', 'Ünal']) assert.ok(isAccountName(name), name);
  for (const name of ['', ' Anna', 'Anna ', 'a:b', 'Anna\u202E', 'A\nB', 'x'.repeat(65), 'Anna  Berg', '-x']) {
    assert.ok(!isAccountName(name), JSON.stringify(name));
  }
  assert.deepEqual(splitToken('Anna Berg:s3cr:et'), { name: 'Anna Berg', secret: 's3cr:et' });
  assert.equal(splitToken(':x'), null);
  assert.equal(splitToken('x:'), null);
  assert.equal(splitToken(7), null);
});

test('a damaged accounts file stops the start with the reason', async (t) => {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'velmora-accounts-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const { writeFile } = await import('node:fs/promises');
  for (const [text, why] of [['{', /not valid JSON/], ['{}', /no "technicians" list/],
    ['{"technicians":[{"name":"Anna","digest":"sha256$x"}]}', /entry 1 is not a technician with a name and a scrypt digest/]]) {
    await writeFile(path.join(dir, 'technicians.json'), text);
    await assert.rejects(Accounts.inStateDir(dir).load(), why, text);
  }
});
