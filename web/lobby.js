// The lobby: opens a table and hands out its links, one per seat and one
// to watch; keeps the tables opened here (in this browser's storage),
// offers each one's recording once its game is over, and takes up again a
// table closed before its game's end.
const $ = (id) => document.getElementById(id);
const KEPT = "nebula-tables";

function kept() {
  try {
    return JSON.parse(localStorage.getItem(KEPT) || "[]");
  } catch {
    return [];
  }
}

function keep(tables) {
  try {
    localStorage.setItem(KEPT, JSON.stringify(tables.slice(-20)));
  } catch {}
}

function linkItem(label, href) {
  const li = document.createElement("li");
  const a = document.createElement("a");
  a.href = href;
  a.textContent = new URL(href, location.href).href;
  a.target = "_blank";
  li.append(`${label}: `, a);
  return li;
}

async function show() {
  const list = $("tables");
  list.textContent = "";
  for (const t of kept().reverse()) {
    const item = document.createElement("li");
    item.dataset.table = t.table;
    const answer = await fetch(`/api/table?t=${t.table}&k=${t.key}`).catch(() => null);
    const info = answer ? await answer.json().catch(() => ({})) : {};
    if (!answer || !answer.ok) {
      item.textContent = `Table ${t.table}: ${info.error || "the server did not answer"}`;
      list.append(item);
      continue;
    }
    item.append(`Table ${t.table}: ${info.running ? "playing" : info.outcome}`);
    const links = document.createElement("ul");
    for (const [seat, href] of Object.entries(info.links || {})) {
      if (seat !== "watch") links.append(linkItem(`Seat ${seat}`, href));
    }
    if (info.links) links.append(linkItem("Watch", info.links.watch));
    if (info.resumable) {
      // Closed before its end (nobody pressed a key for long): the game is
      // kept, and the same links play it on once it is taken up.
      const li = document.createElement("li");
      const b = document.createElement("button");
      b.textContent = "Take the game up again";
      b.className = "resume";
      b.onclick = async () => {
        const answer = await fetch(`/api/resume?t=${t.table}&k=${t.key}`, { method: "POST" }).catch(() => null);
        const said = answer ? await answer.json().catch(() => ({})) : {};
        $("status").textContent = answer && answer.ok ? "The table plays again: open the seats' links again." : said.error || "The server did not answer.";
        await show();
      };
      li.append(b);
      links.append(li);
    }
    if (info.recording) {
      const li = document.createElement("li");
      const a = document.createElement("a");
      a.href = `/recording?t=${t.table}&k=${t.key}`;
      a.textContent = "The recording (nebula --replay FILE plays it)";
      a.className = "recording";
      li.append(a);
      links.append(li);
    }
    item.append(links);
    list.append(item);
  }
}

$("open").onclick = async () => {
  const answer = await fetch(`/api/tables?players=${$("players").value}`, { method: "POST" }).catch(() => null);
  const info = answer ? await answer.json().catch(() => ({})) : {};
  if (!answer || !answer.ok) {
    $("status").textContent = info.error || "The server did not answer.";
    return;
  }
  $("status").textContent = "The table is open: send each player his seat's link.";
  const key = new URL(info.links["1"], location.href).searchParams.get("k");
  keep([...kept(), { table: info.table, key }]);
  await show();
};

show();
setInterval(show, 5000);
