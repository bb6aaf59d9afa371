// The web view's one script (tessary-cli serve): results as you type on the
// search page. Everything else works without it. It asks /api/search (the
// command line's records as JSON), a moment after the last key, cancelling
// the request before, and builds the rows with text nodes only: no name
// ever becomes markup.
"use strict";

(function () {
  const form = document.getElementById("search-form");
  const results = document.getElementById("results");
  if (!form || !results) return;
  const box = form.querySelector("input[type=search]");
  const table = document.getElementById("results-table");
  const body = table.tBodies[0];
  const status = document.getElementById("results-status");
  const damage = document.getElementById("results-damage");
  const pages = document.getElementById("results-pages");
  const texts = results.dataset;
  const pageSize = parseInt(texts.pageSize, 10) || 50;
  const labels = Array.from(table.tHead.rows[0].cells, (th) => th.textContent);
  const delay = 250;
  let timer = 0;
  let running = null;
  let offset = 0;

  // "%1 to %2 of %3" with its arguments, as text.
  function fill(pattern, args) {
    return pattern.replace(/%(\d|%)/g, (all, n) => (n === "%" ? "%" : args[Number(n) - 1] ?? ""));
  }

  function link(href, text) {
    const a = document.createElement("a");
    a.href = href;
    a.textContent = text;
    return a;
  }

  function cell(row, label, cls, content) {
    const td = row.insertCell();
    td.className = cls;
    td.dataset.label = label;
    if (content instanceof Node) td.appendChild(content);
    else td.textContent = content;
  }

  function query() {
    const params = new URLSearchParams(new FormData(form));
    return params;
  }

  function show(answer, params) {
    body.replaceChildren();
    damage.replaceChildren();
    pages.replaceChildren();
    const records = answer.records;
    records.forEach((r, i) => {
      const shown = answer.shown[i] || {};
      const row = body.insertRow();
      row.className = r.kind;
      const disk = "/disk/" + r.disk_id;
      const href = r.kind === "disk" ? disk : r.kind === "folder" ? disk + "/folder/" + r.id : disk + "/file/" + r.id;
      const colon = r.path.indexOf(":");
      const diskName = r.kind === "disk" ? r.name : r.path.slice(0, colon);
      const inner = colon < 0 ? "" : r.path.slice(colon + 1);
      cell(row, labels[0], "name", link(href, r.name));
      cell(row, labels[1], "disk", link(disk, diskName));
      cell(row, labels[2], "group", shown.group_path || "");
      cell(row, labels[3], "path", inner || "/");
      cell(row, labels[4], "size", shown.size_text || "");
      cell(row, labels[5], "date", shown.date_text || "");
      cell(row, labels[6], "loan", r.loans);
    });
    if (records.length === 0) {
      status.textContent = texts.resultsNone;
    } else {
      const total = answer.offset + records.length;
      const of = answer.more && params.get("sort") === "found" ? total + "+" : String(answer.found);
      status.textContent = fill(texts.resultsRange, [String(answer.offset + 1), String(total), of]);
    }
    for (const d of answer.damaged) {
      const li = document.createElement("li");
      li.textContent = d.text;
      damage.appendChild(li);
    }
    if (answer.stopped) {
      const li = document.createElement("li");
      li.textContent = texts.resultsStopped;
      damage.appendChild(li);
    }
    if (answer.capped) {
      const li = document.createElement("li");
      li.textContent = fill(texts.resultsMore, [String(answer.found)]);
      damage.appendChild(li);
    }
    const page = (label, to) => {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = label;
      b.addEventListener("click", () => {
        offset = to;
        search(false);
      });
      pages.appendChild(b);
    };
    if (answer.offset > 0) page(texts.pagePrevious, Math.max(0, answer.offset - pageSize));
    if (answer.more) page(texts.pageNext, answer.offset + pageSize);
  }

  function search(fromStart) {
    if (fromStart) offset = 0;
    if (running) running.abort();
    running = null;
    const params = query();
    if (!params.get("sort")) params.set("sort", "found");
    const words = (params.get("q") ?? params.get("query") ?? "").trim();
    // The page's own address follows the search, so reload and back work.
    const page = new URLSearchParams(params);
    if (offset > 0) page.set("page", String(Math.floor(offset / pageSize) + 1));
    history.replaceState(null, "", "/search?" + page.toString());
    if (!words) {
      body.replaceChildren();
      damage.replaceChildren();
      pages.replaceChildren();
      status.textContent = "";
      return;
    }
    params.set("limit", String(pageSize));
    params.set("offset", String(offset));
    const controller = new AbortController();
    running = controller;
    status.textContent = texts.searching;
    fetch("/api/search?" + params.toString(), {
      signal: controller.signal,
      credentials: "same-origin",
      headers: { Accept: "application/json" },
    })
      .then((response) => {
        if (response.status === 401) {
          location.assign("/login?next=" + encodeURIComponent(location.pathname + location.search));
          return null;
        }
        return response.json().then((answer) => ({ ok: response.ok, answer }));
      })
      .then((got) => {
        if (!got || running !== controller) return;
        running = null;
        if (!got.ok) {
          body.replaceChildren();
          status.textContent = got.answer.error || texts.searchFailed;
          return;
        }
        show(got.answer, params);
      })
      .catch((error) => {
        if (error.name === "AbortError") return;
        if (running === controller) {
          running = null;
          status.textContent = texts.searchFailed;
        }
      });
  }

  function later() {
    clearTimeout(timer);
    timer = setTimeout(() => search(true), delay);
  }

  box.addEventListener("input", later);
  for (const control of form.querySelectorAll("select, input[type=checkbox]")) {
    control.addEventListener("change", () => search(true));
  }
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    clearTimeout(timer);
    search(true);
  });
  results.dataset.live = "1";
})();
