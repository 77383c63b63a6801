// The teacher's desk: signs in with the teacher code, lists the centre's rooms
// and follows one room live. Every text that comes from the centre (names,
// titles, codes) is put into the page with textContent, never as markup, and
// the page's policy allows no script but this file.
"use strict";

const POLL_MS = 2000;
const LANGUAGES = ["uz", "ru", "en"];
const LOCALES = { uz: "uz-Latn-UZ", ru: "ru-RU", en: "en-GB" };
const LANGUAGE_KEY = "diraz.teacher.language";

const $ = (id) => document.getElementById(id);

let catalog = {};
let language = "uz";
// The token that every change must carry, given at sign-in with the session.
let csrf = "";
let pollTimer = 0;
let lastRoom = null;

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
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}

function formatTime(iso, withDate = false) {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return "";
  const options = withDate
    ? { dateStyle: "medium", timeStyle: "short" }
    : { hour: "2-digit", minute: "2-digit", second: "2-digit" };
  return new Intl.DateTimeFormat(LOCALES[language], options).format(at);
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
  const rooms = reply.data?.rooms ?? [];
  const list = $("room-list");
  list.replaceChildren();
  for (const room of rooms) {
    const item = element("li");
    const link = element("a", `${room.code} · ${room.title}`);
    link.href = `/teacher/rooms/${encodeURIComponent(room.code)}`;
    item.append(link, element("span", ` · ${t(`state.${room.state}`)}`, "quiet"));
    list.append(item);
  }
  show("rooms-empty", rooms.length === 0);
  show("rooms", true);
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
  // The question stays open while the page refreshes behind it.
  if (!waiting) show("release-confirm", false);
  show("release-button", waiting && $("release-confirm").hidden);
}

function sectionCell(section) {
  const cell = element("td");
  cell.dataset.section = section.section;
  cell.dataset.state = section.state;
  cell.append(element("div", t(`sectionState.${section.state}`), "state"));
  const answered = element(
    "div",
    t("answered", { answered: section.answered, questions: section.questions }),
    "answered",
  );
  answered.dataset.answered = String(section.answered);
  cell.append(answered);
  if (section.state === "submitted" && section.receipt) {
    const receipt = element("div", t("receipt", { code: section.receipt }), "receipt");
    receipt.dataset.receipt = section.receipt;
    cell.append(receipt);
  }
  return cell;
}

function drawRoom(view) {
  const room = view.room;
  $("room-title").textContent = room.title;
  $("room-facts").textContent = t("room.facts", {
    code: room.code,
    state: t(`state.${room.state}`),
    opens: formatTime(room.opens_at, true),
    closes: formatTime(room.closes_at, true),
  });
  drawRelease(room);

  const head = $("candidates-head");
  head.replaceChildren(
    element("th", t("columns.candidate")),
    element("th", t("columns.status")),
    ...room.sections.map((name) => element("th", t(`sections.${name}`))),
    element("th", t("columns.lastSaved")),
  );
  const rows = view.candidates.map((candidate) => {
    const row = element("tr");
    row.dataset.candidate = candidate.id;
    const name = element("td", candidate.name, "name");
    const status = element("td", t(`status.${candidate.status}`), "status");
    status.dataset.status = candidate.status;
    row.append(name, status);
    for (const name of room.sections) {
      const section = candidate.sections.find((s) => s.section === name);
      row.append(section ? sectionCell(section) : element("td"));
    }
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
  });
  $("sign-in").addEventListener("submit", signIn);
  $("sign-out").addEventListener("click", signOut);
  $("release-button").addEventListener("click", () => {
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
