// The game's folders kept in the browser's storage (IndexedDB): one
// database for each folder, named as the folder, each file under its path
// as { timestamp, mode, contents }. Read into the game's memory file system
// before the game starts; written back whenever the page asks (at every
// wait for a key, after every save), only what changed, each time in one
// transaction, so that a write goes in whole or not at all. When the
// storage could not be read at the start, nothing is ever written: a page
// that never saw what was stored must not replace it.
const STORE = "FILE_DATA";
const VERSION = 21;
// A browser that neither opens its storage nor says why counts as refusing.
const OPEN_TIMEOUT_MS = 5000;

function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = (e) => {
      e.preventDefault();
      reject(r.error);
    };
  });
}

function open(name) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no answer")), OPEN_TIMEOUT_MS);
    const r = indexedDB.open(name, VERSION);
    r.onupgradeneeded = () => {
      const store = r.result.objectStoreNames.contains(STORE) ? r.transaction.objectStore(STORE) : r.result.createObjectStore(STORE);
      if (!store.indexNames.contains("timestamp")) store.createIndex("timestamp", "timestamp", { unique: false });
    };
    r.onsuccess = () => {
      clearTimeout(timer);
      resolve(r.result);
    };
    r.onerror = (e) => {
      clearTimeout(timer);
      e.preventDefault();
      reject(r.error);
    };
    r.onblocked = () => {
      clearTimeout(timer);
      reject(new Error("another page holds the storage"));
    };
  });
}

// Settles when a read-write transaction has committed; fails when it
// errs or is aborted (the browser's quota, for one).
function committed(tx) {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = (e) => {
      e.preventDefault();
      reject(tx.error || e.target.error);
    };
    tx.onabort = () => reject(tx.error || new Error("the browser gave the write up"));
  });
}

// Why the storage failed, for the page's line.
export function storageProblem(error) {
  const name = (error && error.name) || "";
  const text = String((error && error.message) || error || "").replace(/\.$/, "");
  if (name === "QuotaExceededError" || /quota/i.test(text)) return "full";
  return [name !== "Error" && name, text].filter(Boolean).join(": ") || "no reason given";
}

export class Storage {
  // `folders`: the game's folders, absolute paths.
  constructor(folders) {
    this.folders = folders;
    this.dbs = new Map();
    // What the storage holds, as far as this page wrote or read it: each
    // path's timestamp and size.
    this.kept = new Map();
    this.usable = false;
    this.queued = null;
    this.last = Promise.resolve();
  }

  // Reads what is stored (as soon as the page starts, while the game loads);
  // gives null, or the error when the storage is refused.
  async read() {
    this.entries = [];
    try {
      for (const folder of this.folders) {
        const db = await open(folder);
        this.dbs.set(folder, db);
        const store = db.transaction(STORE, "readonly").objectStore(STORE);
        const [keys, values] = await Promise.all([request(store.getAllKeys()), request(store.getAll())]);
        keys.forEach((key, i) => this.entries.push([String(key), values[i]]));
      }
      this.usable = true;
      return null;
    } catch (error) {
      return error || new Error("refused");
    }
  }

  // Puts what was read into the game's file system, its folders made.
  fill(FS) {
    this.FS = FS;
    for (const folder of this.folders) FS.mkdirTree(folder);
    // Folders before the files inside them.
    this.entries.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    for (const [path, entry] of this.entries) {
      if (!this.folders.some((f) => path.startsWith(`${f}/`))) continue;
      if (FS.isDir(entry.mode)) FS.mkdirTree(path);
      else if (FS.isFile(entry.mode)) FS.writeFile(path, entry.contents);
      else continue;
      FS.chmod(path, entry.mode);
      const time = new Date(entry.timestamp).getTime();
      FS.utime(path, time, time);
      this.kept.set(path, this.version(path));
    }
    this.entries = null;
  }

  version(path) {
    const stat = this.FS.stat(path);
    return `${stat.mtime.getTime()} ${this.FS.isDir(stat.mode) ? "dir" : stat.size}`;
  }

  // Every file and folder under a folder, with its version.
  local(folder) {
    const found = new Map();
    const visit = (dir) => {
      for (const name of this.FS.readdir(dir)) {
        if (name === "." || name === "..") continue;
        const path = `${dir}/${name}`;
        // Links (last-game, previous-game) are the game's to make again.
        if (this.FS.isLink(this.FS.lstat(path).mode)) continue;
        found.set(path, this.version(path));
        if (this.FS.isDir(this.FS.stat(path).mode)) visit(path);
      }
    };
    visit(folder);
    return found;
  }

  // Writes what changed since the last write; gives null once it is
  // stored, or the error. Calls while a write is under way share one more
  // write after it.
  sync() {
    if (!this.queued) {
      this.queued = this.last.then(() => {
        this.queued = null;
        return this.write().catch((error) => error || new Error("the write failed"));
      });
      this.last = this.queued;
    }
    return this.queued;
  }

  async write() {
    if (!this.usable) return new Error("refused");
    for (const folder of this.folders) {
      const local = this.local(folder);
      const changed = [...local].filter(([path, v]) => this.kept.get(path) !== v);
      const gone = [...this.kept.keys()].filter((path) => path.startsWith(`${folder}/`) && !local.has(path));
      if (!changed.length && !gone.length) continue;
      let tx = null;
      try {
        tx = this.dbs.get(folder).transaction(STORE, "readwrite");
        const done = committed(tx);
        // A put that throws leaves here before the transaction ends.
        done.catch(() => {});
        const store = tx.objectStore(STORE);
        for (const [path] of changed) {
          const stat = this.FS.stat(path);
          const entry = { timestamp: stat.mtime, mode: stat.mode };
          if (this.FS.isFile(stat.mode)) entry.contents = this.FS.readFile(path);
          store.put(entry, path);
        }
        for (const path of gone) store.delete(path);
        await done;
      } catch (error) {
        try {
          tx?.abort();
        } catch {}
        return error || new Error("the write failed");
      }
      for (const [path, v] of changed) this.kept.set(path, v);
      for (const path of gone) this.kept.delete(path);
    }
    return null;
  }
}
