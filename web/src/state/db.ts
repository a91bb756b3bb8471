// The browser database "zel" (version 2): `routes` (route records, key path `id`), `route-data`
// (whole route answers under the route's id) and `imports` (imported lines, key path `id`). One
// open request is shared by every caller; a failed open is forgotten so that the next call tries
// again. Failures carry the texts the routes panel shows.

export const DB_NAME = 'zel';
export const DB_VERSION = 2;
export type StoreName = 'routes' | 'route-data' | 'imports';

export class DbError extends Error {}

let opening: Promise<IDBDatabase> | null = null;

function factory(): IDBFactory | null {
  try {
    return typeof indexedDB === 'undefined' ? null : indexedDB;
  } catch {
    return null;
  }
}

export function openDb(): Promise<IDBDatabase> {
  if (opening) return opening;
  const p = new Promise<IDBDatabase>((resolve, reject) => {
    const f = factory();
    if (!f) {
      reject(new DbError('IndexedDB would not open'));
      return;
    }
    let req: IDBOpenDBRequest;
    try {
      req = f.open(DB_NAME, DB_VERSION);
    } catch {
      reject(new DbError('IndexedDB would not open'));
      return;
    }
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains('routes')) db.createObjectStore('routes', { keyPath: 'id' });
      if (!db.objectStoreNames.contains('route-data')) db.createObjectStore('route-data');
      if (!db.objectStoreNames.contains('imports')) db.createObjectStore('imports', { keyPath: 'id' });
    };
    req.onblocked = () => reject(new DbError('an older tab holds the saved routes: reload it'));
    req.onerror = () => reject(new DbError('IndexedDB would not open'));
    req.onsuccess = () => {
      const db = req.result;
      // Another tab upgrading the database asks us to let go.
      db.onversionchange = () => {
        db.close();
        opening = null;
      };
      resolve(db);
    };
  });
  opening = p;
  p.catch(() => {
    if (opening === p) opening = null;
  });
  return p;
}

// Closes the shared connection (tests, and a tab handing the database to a newer one).
export async function closeDb(): Promise<void> {
  const p = opening;
  opening = null;
  if (p) {
    try {
      (await p).close();
    } catch {
      // it never opened
    }
  }
}

function request<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(new DbError('IndexedDB request failed'));
  });
}

// Runs `work` in one transaction over `stores`; settles when the transaction completes.
export async function transact<T>(stores: StoreName[], mode: IDBTransactionMode, work: (t: IDBTransaction) => Promise<T> | T): Promise<T> {
  const db = await openDb();
  let tx: IDBTransaction;
  try {
    tx = db.transaction(stores, mode);
  } catch {
    throw new DbError('IndexedDB transaction failed');
  }
  const done = new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(new DbError('IndexedDB transaction failed'));
    tx.onabort = () => reject(new DbError('IndexedDB transaction aborted'));
  });
  const result = await work(tx);
  await done;
  return result;
}

export function dbGet<T>(store: StoreName, key: IDBValidKey): Promise<T | undefined> {
  return transact([store], 'readonly', (t) => request(t.objectStore(store).get(key)) as Promise<T | undefined>);
}

export function dbAll<T>(store: StoreName): Promise<T[]> {
  return transact([store], 'readonly', (t) => request(t.objectStore(store).getAll()) as Promise<T[]>);
}

export function dbPut(store: StoreName, value: unknown, key?: IDBValidKey): Promise<void> {
  return transact([store], 'readwrite', async (t) => {
    await request(t.objectStore(store).put(value, key));
  });
}

export function dbDelete(store: StoreName, key: IDBValidKey): Promise<void> {
  return transact([store], 'readwrite', async (t) => {
    await request(t.objectStore(store).delete(key));
  });
}

export { request as dbRequest };
