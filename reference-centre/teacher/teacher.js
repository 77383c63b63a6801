// The teacher's desk: signs in with the teacher code, lists the centre's rooms
// and tests, uploads a test packed as a zip, makes rooms, adds candidates and
// prints their access-code slips, closes a room early and follows one room live.
// Every text that comes from the centre (names, titles, codes, a test's faults)
// is put into the page with textContent, never as markup, and the page's policy
// allows no script but this file.
"use strict";

const POLL_MS = 2000;
const LANGUAGES = ["uz", "ru", "en"];
const LOCALES = { uz: "uz-Latn-UZ", ru: "ru-RU", en: "en-GB" };
const LANGUAGE_KEY = "diraz.teacher.language";
const THEME_KEY = "diraz.teacher.theme";
// Uzbek month names as Uzbek is written ("15-dekabr"): the browsers' own Uzbek data
// writes "2026 M12 15", which no one writes.
const UZBEK_MONTHS = [
  "yanvar",
  "fevral",
  "mart",
  "aprel",
  "may",
  "iyun",
  "iyul",
  "avgust",
  "sentabr",
  "oktabr",
  "noyabr",
  "dekabr",
];

const $ = (id) => document.getElementById(id);

let catalog = {};
let language = "uz";
// The token that every change must carry, given at sign-in with the session.
let csrf = "";
let pollTimer = 0;
let lastRoom = null;
let lastRooms = null;
let lastTests = [];
// The slips of the candidates added on this page: their access codes exist nowhere else.
let slips = null;

function chooseLanguage() {
  let stored = null;
  try {
    stored = localStorage.getItem(LANGUAGE_KEY);
  } catch {
    // Storage may be switched off; the browser's languages decide then.
  }
  if (LANGUAGES.includes(stored)) return stored;
  for (const wanted of navigator.languages || []) {
    const base = String(wanted).toLowerCase().split("-")[0];
    if (LANGUAGES.includes(base)) return base;
  }
  return "uz";
}

/** The text at a dotted key path, with {name} placeholders filled in. */
function t(path, values = {}) {
  let node = catalog[language];
  for (const part of path.split(".")) node = node && typeof node === "object" ? node[part] : undefined;
  const text = typeof node === "string" ? node : path;
  return fill(text, values);
}

function fill(text, values) {
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}

/** A plural text: the catalog entry's form for `n` by the language's plural rules, with {n} filled in. */
function tn(path, n, values = {}) {
  let node = catalog[language];
  for (const part of path.split(".")) node = node && typeof node === "object" ? node[part] : undefined;
  if (!node || typeof node !== "object") return path;
  const form = new Intl.PluralRules(LOCALES[language]).select(n);
  const text = node[form] ?? node.other ?? path;
  return fill(text, { ...values, n: new Intl.NumberFormat(LOCALES[language]).format(n) });
}

/**
 * A moment as people write it in `lang`, in the computer's time zone: the date and the
 * time ("15-dekabr 2026, 09:30", "15 декабря 2026 г., 09:30", "15 December 2026, 09:30"),
 * or with `timeOnly` the time with seconds. Empty for anything that is not a time.
 */
function formatDateTime(iso, lang, { timeOnly = false } = {}) {
  const at = new Date(iso);
  if (typeof iso !== "string" || Number.isNaN(at.getTime())) return "";
  const locale = LOCALES[lang] ?? LOCALES.en;
  const clock = { hour: "2-digit", minute: "2-digit", hourCycle: "h23" };
  if (timeOnly) return new Intl.DateTimeFormat(locale, { ...clock, second: "2-digit" }).format(at);
  const time = new Intl.DateTimeFormat(locale, clock).format(at);
  if (lang === "uz") {
    const parts = Object.fromEntries(
      new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "numeric", year: "numeric" })
        .formatToParts(at)
        .map((part) => [part.type, part.value]),
    );
    return `${Number(parts.day)}-${UZBEK_MONTHS[Number(parts.month) - 1]} ${parts.year}, ${time}`;
  }
  const date = new Intl.DateTimeFormat(locale, { day: "numeric", month: "long", year: "numeric" }).format(at);
  return `${date}, ${time}`;
}

function formatTime(iso, withDate = false) {
  return formatDateTime(iso, language, { timeOnly: !withDate });
}

/** A band as the application writes it: "6.0", "6.5". */
function formatBand(band) {
  return typeof band === "number" && Number.isFinite(band) ? band.toFixed(1) : "";
}

function element(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}

function show(id, visible) {
  $(id).hidden = !visible;
}

function showError(id, text) {
  $(id).textContent = text;
  show(id, Boolean(text));
}

/** A request to the desk's own API; the session cookie goes with it. */
async function api(method, path, body) {
  const headers = { Accept: "application/json" };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (method !== "GET") headers["X-Diraz-Csrf"] = csrf;
  const response = await fetch(`/teacher/api/${path}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
    credentials: "same-origin",
    cache: "no-store",
  });
  let data = null;
  try {
    data = await response.json();
  } catch {
    // A reply without JSON is handled by its status.
  }
  return { status: response.status, data };
}

function applyTexts() {
  document.documentElement.lang = language;
  $("language").value = language;
  $("brand").textContent = t("brand");
  document.title = t("brand");
  $("language-label").textContent = t("language");
  $("sign-out").textContent = t("signOut");
  applyTheme();
  $("sign-in-heading").textContent = t("signIn.heading");
  $("code-label").textContent = t("signIn.code");
  $("sign-in-button").textContent = t("signIn.submit");
  $("rooms-heading").textContent = t("rooms.heading");
  $("rooms-empty").textContent = t("rooms.empty");
  $("back").textContent = t("room.back");
  $("release-button").textContent = t("release.button");
  $("release-yes").textContent = t("release.yes");
  $("release-no").textContent = t("release.no");
  $("candidates-empty").textContent = t("room.empty");
  for (const [id, key] of [
    ["new-room-button", "newRoom.button"],
    ["new-room-heading", "newRoom.heading"],
    ["room-title-label", "newRoom.title"],
    ["room-test-label", "newRoom.test"],
    ["room-sections-label", "newRoom.sections"],
    ["room-opens-label", "newRoom.opens"],
    ["room-closes-label", "newRoom.closes"],
    ["room-release-label", "newRoom.release"],
    ["room-join-label", "newRoom.join"],
    ["new-room-submit", "newRoom.submit"],
    ["new-room-cancel", "newRoom.cancel"],
    ["tests-heading", "tests.heading"],
    ["tests-title", "tests.title"],
    ["tests-id", "tests.id"],
    ["tests-version", "tests.version"],
    ["tests-imported", "tests.imported"],
    ["test-file-label", "upload.label"],
    ["upload-button", "upload.button"],
    ["add-names-heading", "names.heading"],
    ["names-label", "names.label"],
    ["add-names-button", "names.button"],
    ["slips-heading", "slips.heading"],
    ["slips-note", "slips.note"],
    ["print-slips", "slips.print"],
    ["close-button", "close.button"],
    ["close-question", "close.question"],
    ["close-yes", "close.yes"],
    ["close-no", "close.no"],
  ])
    $(id).textContent = t(key);
  for (const option of $("room-release").options) option.textContent = t(`releaseShort.${option.value}`);
  for (const option of $("room-join").options) option.textContent = t(`newRoom.joinOptions.${option.value}`);
}

/** The page's theme: the one chosen here, else the computer's. */
function chooseTheme() {
  let stored = null;
  try {
    stored = localStorage.getItem(THEME_KEY);
  } catch {
    // Storage may be switched off; the computer's setting decides then.
  }
  if (stored === "light" || stored === "dark") return stored;
  return matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
}

function applyTheme() {
  const dark = document.documentElement.dataset.theme === "dark";
  const button = $("theme");
  button.textContent = dark ? t("theme.light") : t("theme.dark");
  button.setAttribute("aria-pressed", String(dark));
}

function toggleTheme() {
  const next = document.documentElement.dataset.theme === "dark" ? "light" : "dark";
  document.documentElement.dataset.theme = next;
  try {
    localStorage.setItem(THEME_KEY, next);
  } catch {
    // Kept for this page only.
  }
  applyTheme();
}

/** A label over a value, as one tile of a list of figures. */
function figure(label, value, { count = false, key } = {}) {
  const tile = element("div", undefined, "figure");
  if (key) tile.dataset.figure = key;
  const valueNode = element("dd", value, count ? "count" : undefined);
  tile.append(element("dt", label), valueNode);
  return tile;
}

/** The release of a room in a few words: when its candidates see their results. */
function releaseShort(room) {
  if (room.release === "manual" && room.released) return t("releaseShort.released");
  return t(`releaseShort.${room.release}`);
}

/** The figures of a room: opening and closing, the release, who joined, what is handed in. */
function roomFigures(room) {
  const figures = room.figures ?? {};
  const joined =
    figures.invited === null || figures.invited === undefined
      ? String(figures.joined ?? 0)
      : `${figures.joined ?? 0} / ${figures.invited}`;
  return [
    figure(t("figures.opens"), formatTime(room.opens_at, true), { key: "opens" }),
    figure(t("figures.closes"), formatTime(room.closes_at, true), { key: "closes" }),
    figure(t("figures.release"), releaseShort(room), { key: "release" }),
    figure(t("figures.joined"), joined, { count: true, key: "joined" }),
    figure(t("figures.handedIn"), `${figures.sections_handed_in ?? 0} / ${figures.sections_total ?? 0}`, {
      count: true,
      key: "handed-in",
    }),
  ];
}

function stateChip(node, state) {
  node.textContent = t(`state.${state}`);
  node.dataset.state = state;
  return node;
}

/** The room code of a /teacher/rooms/CODE address, or null on the list of rooms. */
function roomOfAddress() {
  const found = /^\/teacher\/rooms\/([^/]+)\/?$/.exec(location.pathname);
  return found ? decodeURIComponent(found[1]) : null;
}

function signedOut() {
  clearTimeout(pollTimer);
  csrf = "";
  for (const id of ["rooms", "room", "sign-out", "page-error"]) show(id, false);
  show("sign-in", true);
  $("code").focus();
}

async function signIn(event) {
  event.preventDefault();
  showError("sign-in-error", "");
  let reply;
  try {
    reply = await api("POST", "session", { code: $("code").value });
  } catch {
    showError("sign-in-error", t("signIn.unreachable"));
    return;
  }
  if (reply.status === 200 && reply.data?.csrf) {
    $("code").value = "";
    csrf = reply.data.csrf;
    openDesk();
  } else if (reply.data?.code === "no_teacher_code") {
    showError("sign-in-error", t("signIn.none"));
  } else if (reply.status === 401 || reply.status === 403) {
    showError("sign-in-error", t("signIn.wrong"));
  } else {
    showError("sign-in-error", t("signIn.unreachable"));
  }
}

async function signOut() {
  try {
    await api("DELETE", "session");
  } finally {
    signedOut();
  }
}

function openDesk() {
  show("sign-in", false);
  show("sign-out", true);
  const code = roomOfAddress();
  if (code) followRoom(code);
  else listRooms();
}

async function listRooms() {
  let reply;
  try {
    reply = await api("GET", "rooms");
  } catch {
    showError("page-error", t("signIn.unreachable"));
    return;
  }
  if (reply.status === 401) return signedOut();
  lastRooms = reply.data?.rooms ?? [];
  drawRooms(lastRooms);
  show("rooms", true);
  await loadTests();
}

/** The tests rooms can be made with: the data set's, then every imported version. */
async function loadTests() {
  let reply = null;
  try {
    reply = await api("GET", "tests");
  } catch {
    return;
  }
  if (reply.status === 401) return signedOut();
  lastTests = reply.data?.tests ?? [];
  drawTests();
}

/** The key of a test in the "New room" list: its id, and the version when imported. */
function testKey(test) {
  return test.version === null ? test.id : `${test.id}@${test.version}`;
}

function drawTests() {
  const rows = lastTests.map((test) => {
    const row = element("tr");
    row.dataset.test = test.id;
    row.dataset.version = test.version === null ? "" : String(test.version);
    row.append(
      element("td", test.title),
      element("td", test.id, "mono"),
      element("td", test.version === null ? t("tests.builtIn") : String(test.version)),
      element("td", test.imported_at ? formatTime(test.imported_at, true) : t("never")),
    );
    return row;
  });
  $("test-rows").replaceChildren(...rows);
  const select = $("room-test");
  const chosen = select.value;
  select.replaceChildren(
    ...lastTests.map((test) => {
      const label =
        test.version === null ? test.title : t("tests.withVersion", { title: test.title, version: test.version });
      const option = element("option", label);
      option.value = testKey(test);
      return option;
    }),
  );
  if (lastTests.some((test) => testKey(test) === chosen)) select.value = chosen;
  drawSectionChoices();
}

/** A checkbox for each section of the chosen test, all ticked. */
function drawSectionChoices() {
  const test = lastTests.find((item) => testKey(item) === $("room-test").value);
  const boxes = (test?.sections ?? []).map(({ section, minutes }) => {
    const label = element("label");
    const box = element("input");
    box.type = "checkbox";
    box.checked = true;
    box.value = section;
    box.name = "section";
    label.append(
      box,
      document.createTextNode(t("newRoom.sectionMinutes", { section: t(`sections.${section}`), minutes })),
    );
    return label;
  });
  $("room-sections").replaceChildren(...boxes);
}

/** A moment as a datetime-local field holds it, in the computer's time zone. */
function localField(date) {
  const pad = (n) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** A datetime-local field's value as the centre takes times, or "" when it holds none. */
function centreTime(value) {
  const at = new Date(value);
  return value && !Number.isNaN(at.getTime()) ? at.toISOString().replace(/\.\d{3}Z$/, "Z") : "";
}

function openNewRoom() {
  // Open from this minute, for four hours: a room made during a lesson is joined at once.
  const start = new Date(Math.floor(Date.now() / 60_000) * 60_000);
  if (!$("room-opens").value) $("room-opens").value = localField(start);
  if (!$("room-closes").value) $("room-closes").value = localField(new Date(start.getTime() + 4 * 3600_000));
  showError("new-room-error", "");
  show("new-room", true);
  show("new-room-button", false);
  $("room-title-field").focus();
}

function closeNewRoom() {
  show("new-room", false);
  show("new-room-button", true);
}

async function createRoom(event) {
  event.preventDefault();
  showError("new-room-error", "");
  const test = lastTests.find((item) => testKey(item) === $("room-test").value);
  const body = {
    title: $("room-title-field").value,
    test: test?.id ?? "",
    version: test?.version ?? null,
    sections: [...$("room-sections").querySelectorAll("input:checked")].map((box) => box.value),
    opens: centreTime($("room-opens").value),
    closes: centreTime($("room-closes").value),
    release: $("room-release").value,
    join: $("room-join").value,
  };
  let reply = null;
  try {
    reply = await api("POST", "rooms", body);
  } catch {
    // Shown below.
  }
  if (reply?.status === 401) return signedOut();
  if (reply?.status === 201 && reply.data?.room) {
    location.assign(`/teacher/rooms/${encodeURIComponent(reply.data.room.code)}`);
    return;
  }
  const code = reply?.data?.code;
  showError(
    "new-room-error",
    t(`newRoom.errors.${code}`) === `newRoom.errors.${code}` ? t("newRoom.errors.other") : t(`newRoom.errors.${code}`),
  );
}

/** A fault of an uploaded test as the compiler gives it: FILE:LINE, then what was expected. */
function faultLine(fault) {
  const where = fault.line > 0 ? `${fault.file}:${fault.line}` : fault.file;
  const key = `faults.${fault.code}`;
  // English is the compiler's own sentence, which names what it found; the other
  // languages say what the fault is in the teacher's words.
  const text = language === "en" || t(key) === key ? fault.message : t(key);
  return `${where}: ${text}`;
}

async function uploadTest(event) {
  event.preventDefault();
  const file = $("test-file").files[0];
  if (!file) return;
  $("upload-errors").replaceChildren();
  show("upload-errors", false);
  $("upload-status").textContent = t("upload.sending");
  $("upload-button").disabled = true;
  let response = null;
  let data = null;
  try {
    response = await fetch("/teacher/api/tests", {
      method: "POST",
      headers: { Accept: "application/json", "Content-Type": "application/zip", "X-Diraz-Csrf": csrf },
      body: file,
      credentials: "same-origin",
      cache: "no-store",
    });
    data = await response.json().catch(() => null);
  } catch {
    // Shown below.
  } finally {
    $("upload-button").disabled = false;
  }
  const status = response?.status ?? 0;
  if (status === 401) return signedOut();
  const note = $("upload-status");
  note.dataset.result = status === 201 ? "imported" : "refused";
  if (status === 201 && data?.test) {
    note.textContent = t("upload.done", { title: data.test.title, version: data.test.version });
    $("test-file").value = "";
    await loadTests();
  } else if (status === 422 && Array.isArray(data?.errors)) {
    note.textContent = tn("upload.faults", data.errors.length);
    $("upload-errors").replaceChildren(...data.errors.map((fault) => element("li", faultLine(fault))));
    show("upload-errors", true);
  } else if (status === 413) {
    note.textContent = t("upload.tooLarge");
  } else {
    note.textContent = t("upload.failed");
  }
}

function drawRooms(rooms) {
  const list = $("room-list");
  list.replaceChildren();
  for (const room of rooms) {
    const item = element("li", undefined, "card room-card");
    item.dataset.room = room.code;
    const chips = element("div", undefined, "chips");
    chips.append(element("span", room.code, "chip mono"), stateChip(element("span", undefined, "chip"), room.state));
    const heading = element("h2");
    const link = element("a", room.title || room.code);
    link.href = `/teacher/rooms/${encodeURIComponent(room.code)}`;
    heading.append(link);
    const figures = element("dl", undefined, "figures");
    figures.append(...roomFigures(room));
    item.append(chips, heading, figures);
    list.append(item);
  }
  show("rooms-empty", rooms.length === 0);
}

async function followRoom(code) {
  clearTimeout(pollTimer);
  let reply = null;
  try {
    reply = await api("GET", `rooms/${encodeURIComponent(code)}`);
  } catch {
    // The centre did not answer; the last view stays with a note and the next poll tries again.
  }
  if (reply?.status === 401) return signedOut();
  if (reply?.status === 404) {
    show("room", false);
    showError("page-error", t("room.notFound"));
    return;
  }
  if (reply?.status === 200 && reply.data?.room) {
    lastRoom = reply.data;
    showError("page-error", "");
    drawRoom(reply.data);
    $("room-status").textContent = t("room.updated", { time: formatTime(reply.data.now) });
    $("room-status").dataset.now = reply.data.now;
  } else {
    $("room-status").textContent = t("room.offline");
  }
  show("room", lastRoom !== null);
  pollTimer = setTimeout(() => followRoom(code), POLL_MS);
}

function drawRelease(room) {
  const note = $("release-note");
  show("release", true);
  let waiting = false;
  if (room.release === "on_submit") note.textContent = t("release.onSubmit");
  else if (room.release === "after_close") note.textContent = t("release.afterClose");
  else if (room.released) note.textContent = t("release.done");
  else {
    note.textContent = t("release.waiting");
    waiting = true;
  }
  note.dataset.released = String(room.released);
  // The question stays open while the page refreshes behind it, its counts kept current.
  if (!waiting) show("release-confirm", false);
  show("release-button", waiting && $("release-confirm").hidden);
  drawReleaseCounts();
}

/** What the release question says about the candidates it leaves behind. */
function drawReleaseCounts() {
  const candidates = lastRoom?.candidates ?? [];
  const notJoined = candidates.filter((candidate) => candidate.status === "not_joined").length;
  const sitting = candidates.filter((candidate) => candidate.status === "in_progress").length;
  const lines = [];
  if (notJoined > 0) lines.push(tn("release.notJoined", notJoined));
  if (sitting > 0) lines.push(tn("release.notHandedIn", sitting));
  lines.push(lines.length === 0 ? t("release.everyone") : t("release.ask"));
  const counts = $("release-counts");
  counts.textContent = lines.join(" ");
  counts.dataset.notJoined = String(notJoined);
  counts.dataset.notHandedIn = String(sitting);
}

/** A band, or the note that it is still being assessed, in a cell. */
function bandLine(band, pending) {
  if (pending) return element("div", t("bandPending"), "pending");
  const text = formatBand(band);
  if (!text) return null;
  const node = element("span", text, "band");
  node.dataset.band = text;
  return node;
}

function sectionCell(section, bands) {
  const cell = element("td");
  cell.dataset.section = section.section;
  cell.dataset.state = section.state;
  const state = element("span", t(`sectionState.${section.state}`), "chip");
  state.dataset.state = section.state;
  cell.append(state);
  const answered = element(
    "div",
    t("answered", { answered: section.answered, questions: section.questions }),
    "line answered",
  );
  answered.dataset.answered = String(section.answered);
  cell.append(answered);
  if (section.state === "submitted" && section.receipt) {
    // The code in the one form the student reads out: upper case, as their screen shows it.
    const code = String(section.receipt).toUpperCase();
    const receipt = element("div", t("receipt", { code }), "line receipt");
    receipt.dataset.receipt = code;
    cell.append(receipt);
  }
  if (bands) {
    const band = bandLine(bands[section.section], section.section === "writing" && bands.writing_pending);
    if (band) cell.append(band);
  }
  return cell;
}

function drawRoom(view) {
  const room = view.room;
  $("room-title").textContent = room.title;
  $("room-code").textContent = room.code;
  stateChip($("room-state"), room.state);
  $("room-facts").replaceChildren(...roomFigures(room));
  drawRelease(room);
  drawCloseEarly(room);

  const head = $("candidates-head");
  head.replaceChildren(
    element("th", t("columns.candidate")),
    element("th", t("columns.status")),
    ...room.sections.map((name) => element("th", t(`sections.${name}`))),
    element("th", t("columns.overall")),
    element("th", t("columns.lastSaved")),
  );
  for (const cell of head.children) cell.scope = "col";
  const rows = view.candidates.map((candidate) => {
    const row = element("tr");
    row.dataset.candidate = candidate.id;
    const name = element("td", candidate.name, "name");
    const status = element("td", undefined, "status");
    status.dataset.status = candidate.status;
    const chip = element("span", t(`status.${candidate.status}`), "chip");
    chip.dataset.status = candidate.status;
    status.append(chip);
    row.append(name, status);
    for (const name of room.sections) {
      const section = candidate.sections.find((s) => s.section === name);
      row.append(section ? sectionCell(section, candidate.bands) : element("td"));
    }
    const overall = element("td", undefined, "overall");
    const band = candidate.bands ? bandLine(candidate.bands.overall, false) : null;
    if (band) overall.append(band);
    else overall.append(element("span", t("never"), "quiet"));
    row.append(overall);
    const saved = element("td", undefined, "saved");
    if (candidate.last_saved_at) {
      const time = element("time", formatTime(candidate.last_saved_at));
      time.dateTime = candidate.last_saved_at;
      saved.append(time);
    } else {
      saved.textContent = t("never");
    }
    row.append(saved);
    return row;
  });
  $("candidate-rows").replaceChildren(...rows);
  show("candidates-empty", rows.length === 0);
}

function drawCloseEarly(room) {
  const open = room.state === "open";
  show("close-early", open || room.closed_early === true);
  $("close-note").textContent = room.closed_early ? t("close.done") : t("close.note");
  $("close-note").dataset.closedEarly = String(room.closed_early === true);
  if (!open) show("close-confirm", false);
  show("close-button", open && $("close-confirm").hidden);
}

async function closeEarly() {
  const code = roomOfAddress();
  showError("close-error", "");
  show("close-confirm", false);
  let reply = null;
  try {
    reply = await api("POST", `rooms/${encodeURIComponent(code)}/close`, {});
  } catch {
    // Shown below.
  }
  if (reply?.status === 401) return signedOut();
  if (reply?.status === 409) showError("close-error", t("close.notOpen"));
  else if (reply?.status !== 200) showError("close-error", t("close.failed"));
  followRoom(code);
}

/** Adds the pasted names to the room; the access codes come back once, for the slips. */
async function addNames(event) {
  event.preventDefault();
  const code = roomOfAddress();
  showError("names-error", "");
  $("names-errors").replaceChildren();
  show("names-errors", false);
  let reply = null;
  try {
    reply = await api("POST", `rooms/${encodeURIComponent(code)}/candidates`, { names: $("names").value });
  } catch {
    // Shown below.
  }
  if (reply?.status === 401) return signedOut();
  if (reply?.status === 201 && Array.isArray(reply.data?.candidates)) {
    $("names").value = "";
    const added = reply.data;
    slips = {
      centre: added.centre,
      room: added.room,
      candidates: [...(slips?.room.code === added.room.code ? slips.candidates : []), ...added.candidates],
    };
    drawSlips();
    followRoom(code);
    return;
  }
  const failure = reply?.data?.code;
  if (failure === "bad_names" && Array.isArray(reply.data.errors)) {
    showError("names-error", t("names.refused"));
    $("names-errors").replaceChildren(
      ...reply.data.errors.map((fault) =>
        element("li", t("names.line", { line: fault.line, problem: t(`names.problems.${fault.problem}`) })),
      ),
    );
    show("names-errors", true);
  } else if (["no_names", "too_many_names", "data_set_room", "room_not_found"].includes(failure)) {
    showError("names-error", t(`names.errors.${failure}`));
  } else {
    showError("names-error", t("names.errors.other"));
  }
}

/** A line of a slip: its text, with each value (an address, a room code) kept on one line as text. */
function stepLine(key, values) {
  const line = element("li");
  const template = t(key);
  let at = 0;
  for (const found of template.matchAll(/\{(\w+)\}/g)) {
    line.append(document.createTextNode(template.slice(at, found.index)));
    line.append(element("span", String(values[found[1]] ?? found[0]), "nowrap"));
    at = found.index + found[0].length;
  }
  line.append(document.createTextNode(template.slice(at)));
  return line;
}

/** One slip per candidate added on this page, in the page's language, for the browser to print. */
function drawSlips() {
  const visible = slips !== null && slips.candidates.length > 0;
  show("slips", visible);
  document.body.classList.toggle("printing-slips", visible);
  if (!visible) return;
  const address = `${location.origin}/api/v1/`;
  const room = slips.room;
  const sheet = slips.candidates.map((candidate) => {
    const slip = element("article", undefined, "slip");
    slip.dataset.candidate = candidate.id;
    const steps = element("ol");
    steps.append(
      stepLine("slips.step1", { address }),
      stepLine("slips.step2", { room: room.code }),
      stepLine("slips.step3", { opens: formatTime(room.opens_at, true) }),
    );
    const access = element("p", undefined, "slip-code");
    access.append(
      element("span", t("slips.codeLabel"), "slip-label"),
      element("span", candidate.access_code, "nowrap"),
    );
    slip.append(
      element("p", slips.centre, "slip-centre"),
      element("p", t("slips.room", { title: room.title, code: room.code }), "slip-room"),
      element("p", candidate.name, "slip-name"),
      access,
      steps,
    );
    return slip;
  });
  $("slip-sheet").replaceChildren(...sheet);
}

async function release() {
  const code = roomOfAddress();
  showError("release-error", "");
  show("release-confirm", false);
  let reply = null;
  try {
    reply = await api("POST", `rooms/${encodeURIComponent(code)}/release`, {});
  } catch {
    // Shown below.
  }
  if (reply?.status === 401) return signedOut();
  if (reply?.status !== 200) showError("release-error", t("release.failed"));
  followRoom(code);
}

async function start() {
  language = chooseLanguage();
  document.documentElement.dataset.theme = chooseTheme();
  try {
    catalog = await (await fetch("/teacher/texts.json", { cache: "no-store" })).json();
  } catch {
    catalog = {};
  }
  applyTexts();
  $("language").addEventListener("change", () => {
    language = $("language").value;
    try {
      localStorage.setItem(LANGUAGE_KEY, language);
    } catch {
      // Kept for this page only.
    }
    applyTexts();
    if (lastRoom && !$("room").hidden) drawRoom(lastRoom);
    if (lastRooms && !$("rooms").hidden) drawRooms(lastRooms);
    drawTests();
    if (slips) drawSlips();
  });
  $("new-room-button").addEventListener("click", openNewRoom);
  $("new-room-cancel").addEventListener("click", closeNewRoom);
  $("new-room").addEventListener("submit", createRoom);
  $("room-test").addEventListener("change", drawSectionChoices);
  $("upload").addEventListener("submit", uploadTest);
  $("add-names").addEventListener("submit", addNames);
  $("print-slips").addEventListener("click", () => window.print());
  $("close-button").addEventListener("click", () => {
    show("close-button", false);
    show("close-confirm", true);
    $("close-no").focus();
  });
  $("close-no").addEventListener("click", () => {
    show("close-confirm", false);
    show("close-button", true);
  });
  $("close-yes").addEventListener("click", closeEarly);
  $("theme").addEventListener("click", toggleTheme);
  $("sign-in").addEventListener("submit", signIn);
  $("sign-out").addEventListener("click", signOut);
  $("release-button").addEventListener("click", () => {
    drawReleaseCounts();
    show("release-button", false);
    show("release-confirm", true);
    $("release-yes").focus();
  });
  $("release-no").addEventListener("click", () => {
    show("release-confirm", false);
    show("release-button", true);
  });
  $("release-yes").addEventListener("click", release);

  let reply = null;
  try {
    reply = await api("GET", "session");
  } catch {
    // Treated as signed out; signing in reports an unreachable centre.
  }
  if (reply?.status === 200 && reply.data?.csrf) {
    csrf = reply.data.csrf;
    openDesk();
  } else {
    signedOut();
  }
}

start();
