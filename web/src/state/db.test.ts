import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { closeDb, dbAll, dbGet, dbPut, openDb } from './db';

afterEach(async () => {
  await closeDb();
  await new Promise<void>((resolve) => {
    const r = indexedDB.deleteDatabase('zel');
    r.onsuccess = r.onerror = () => resolve();
  });
});

describe('the browser database', () => {
  it('creates the three stores and keeps records', async () => {
    const db = await openDb();
    expect([...db.objectStoreNames].sort()).toEqual(['imports', 'route-data', 'routes']);
    await dbPut('routes', { id: 'r1', name: 'a' });
    await dbPut('route-data', { path: [1, 2] }, 'r1');
    expect(await dbGet('route-data', 'r1')).toEqual({ path: [1, 2] });
    expect(await dbAll('routes')).toEqual([{ id: 'r1', name: 'a' }]);
  });

  it('upgrades a version 1 database, keeping its routes', async () => {
    await new Promise<void>((resolve, reject) => {
      const r = indexedDB.open('zel', 1);
      r.onupgradeneeded = () => r.result.createObjectStore('routes', { keyPath: 'id' }).put({ id: 'old' });
      r.onsuccess = () => {
        r.result.close();
        resolve();
      };
      r.onerror = () => reject(r.error);
    });
    const db = await openDb();
    expect(db.version).toBe(2);
    expect([...db.objectStoreNames].sort()).toEqual(['imports', 'route-data', 'routes']);
    expect(await dbAll('routes')).toEqual([{ id: 'old' }]);
  });

  it('shares one open, and tries again after a failed one', async () => {
    const real = indexedDB.open.bind(indexedDB);
    const open = vi.spyOn(indexedDB, 'open').mockImplementationOnce(() => {
      throw new Error('denied');
    });
    await expect(openDb()).rejects.toThrow('IndexedDB would not open');
    open.mockImplementation(real);
    const [a, b] = [openDb(), openDb()];
    expect(a).toBe(b);
    expect((await a).version).toBe(2);
    expect(open).toHaveBeenCalledTimes(2);
    open.mockRestore();
  });
});
