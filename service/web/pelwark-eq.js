// Pelwark browser UI. The service serves four files only, so this one script carries the code of all
// three pages: the shared pieces (style sheet, session token, API calls, messages), the EQ editor with
// its frequency-response curve, the overview page and the advanced page. The pages allow no inline
// script or style, which is why the style sheet is applied from here as well.
(function () {
  'use strict';

  // ---------------------------------------------------------------------------------------------
  // Style sheet (a constructed sheet is allowed where inline <style> may not be)

  const CSS = `
:root { color-scheme: dark; --bg: #0e1116; --card: #161b22; --card2: #1c232c; --line: #2a333f;
  --text: #e6edf3; --muted: #8b98a5; --accent: #3ddc97; --accent-ink: #06281a; --warn: #f5b942;
  --bad: #ff6b6b; --info: #58a6ff; }
* { box-sizing: border-box; }
[hidden] { display: none !important; }
html, body { margin: 0; background: var(--bg); color: var(--text);
  font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
a { color: var(--info); }
header.top { display: flex; align-items: center; flex-wrap: wrap; gap: 8px 18px; padding: 10px 22px;
  background: #0a0d11; border-bottom: 1px solid var(--line); position: sticky; top: 0; z-index: 5; }
.brand { font-weight: 700; font-size: 19px; letter-spacing: .5px; }
.brand b { color: var(--accent); }
nav { display: flex; gap: 4px; flex: 1; }
nav a { color: var(--muted); text-decoration: none; padding: 6px 12px; border-radius: 6px; }
nav a:hover { color: var(--text); background: var(--card); }
nav a[aria-current=page] { color: var(--text); background: var(--card2); }
.pill { font-size: 13px; padding: 3px 10px; border-radius: 999px; border: 1px solid var(--line);
  color: var(--muted); white-space: nowrap; margin-left: auto; }
.pill.good { color: var(--accent); border-color: #1f5f44; }
.pill.bad { color: var(--bad); border-color: #6b2a2a; }
.pill.warn { color: var(--warn); border-color: #6b5420; }
main { max-width: 1180px; margin: 0 auto; padding: 18px 22px 40px; }
footer { color: var(--muted); font-size: 12px; text-align: center; padding: 16px; }
h1 { font-size: 22px; margin: 4px 0 14px; }
h2 { font-size: 16px; margin: 0 0 10px; letter-spacing: .2px; }
h3 { font-size: 14px; margin: 14px 0 6px; color: var(--muted); font-weight: 600; }
.eq-top h3 { margin-top: 0; }
button.small { padding: 1px 9px; }
p { margin: 6px 0; }
.grid { display: grid; gap: 16px; grid-template-columns: repeat(auto-fit, minmax(min(330px, 100%), 1fr)); }
.card { background: var(--card); border: 1px solid var(--line); border-radius: 10px; padding: 16px 18px;
  min-width: 0; }
.grid.two { grid-template-columns: repeat(auto-fit, minmax(min(440px, 100%), 1fr)); }
.grid.pair { grid-template-columns: repeat(auto-fit, minmax(min(400px, 100%), 1fr)); }
.stack { display: grid; gap: 16px; align-content: start; min-width: 0; }
.banner { border-color: #6b2a2a; margin-bottom: 16px; }
.field { display: grid; gap: 4px; margin: 8px 0; }
.field > label { color: var(--muted); }
.field > select { width: 100%; }
.card.wide { grid-column: 1 / -1; }
.hint { color: var(--muted); font-size: 13px; }
.row { display: flex; align-items: center; gap: 10px; flex-wrap: wrap; margin: 8px 0; }
.row > label { min-width: 7.5em; color: var(--muted); }
.row > label.inline { min-width: 0; }
.row > select { flex: 1 1 12em; min-width: 0; }
.spacer { flex: 1; }
button, select, input { font: inherit; color: var(--text); }
button { background: var(--card2); border: 1px solid var(--line); border-radius: 7px; padding: 6px 14px;
  cursor: pointer; }
button:hover:not(:disabled) { border-color: var(--muted); }
button.primary { background: var(--accent); color: var(--accent-ink); border-color: var(--accent);
  font-weight: 600; }
button.danger { color: var(--bad); }
button:disabled { opacity: .5; cursor: default; }
button.primary:disabled { background: var(--card2); color: var(--muted); border-color: var(--line); }
select, input[type=number], input[type=text] { background: #0d1117; border: 1px solid var(--line);
  border-radius: 6px; padding: 5px 8px; }
select { max-width: 100%; }
input[type=number] { width: 7em; }
input[type=range] { flex: 1; min-width: 160px; accent-color: var(--accent); }
input[type=checkbox] { accent-color: var(--accent); width: 17px; height: 17px; }
input:invalid { border-color: var(--bad); }
select:disabled, input[type=number]:disabled, input[type=text]:disabled { opacity: .5; }
output, .value { font-variant-numeric: tabular-nums; min-width: 4.5em; }
.switch { display: inline-flex; align-items: center; gap: 10px; cursor: pointer; user-select: none; }
.switch input { appearance: none; width: 46px; height: 26px; border-radius: 13px; background: #3a4350;
  position: relative; margin: 0; cursor: pointer; transition: background .15s; }
.switch input::after { content: ""; position: absolute; top: 3px; left: 3px; width: 20px; height: 20px;
  border-radius: 50%; background: #e6edf3; transition: left .15s; }
.switch input:checked { background: var(--accent); }
.switch input:checked::after { left: 23px; }
.switch input:disabled { opacity: .5; }
.hero { display: flex; align-items: center; gap: 18px; flex-wrap: wrap; }
.hero .big { font-size: 26px; font-weight: 700; margin: 0; }
.hero-actions { display: flex; gap: 10px; flex-wrap: wrap; margin: 8px 0 0; }
.switch.held { opacity: .6; }
/* The last state read, shown while the status cannot be read (the overview's headline says so): marked
   "Last known" with its time, in plain grey that stays readable, its cards outlined dashed. */
body[data-stale="1"][data-page=overview] main .card > :not(.hero, .last-known, h2, h3),
body[data-stale="1"][data-page=overview] main .card > :not(.hero, .last-known, h2, h3) :not(button),
body[data-stale="1"] main .hero .switch,
body[data-stale="1"] :is(#diag-groups, #diag-raw, #capture-ready, #capture-state, #capture-advice),
body[data-stale="1"] :is(#diag-groups, #capture-advice) *,
body[data-stale="1"] .checks li::before { color: var(--muted); }
body[data-stale="1"][data-page=overview] main .card, body[data-stale="1"] :is(#diag-groups section, #diag-raw) {
  border: 1px dashed var(--muted); }
.last-known { color: var(--warn); font-size: 13px; font-weight: 600; margin: 0 0 8px; }
.state-on { color: var(--accent); } .state-off { color: var(--muted); }
.state-bad { color: var(--bad); } .state-warn { color: var(--warn); }
dl.kv { display: grid; grid-template-columns: max-content 1fr; gap: 4px 14px; margin: 6px 0; }
dl.kv dt { color: var(--muted); } dl.kv dd { margin: 0; overflow-wrap: anywhere; }
.checks { list-style: none; padding: 0; margin: 8px 0; }
.checks li { padding: 3px 0 3px 26px; position: relative; }
.checks li::before { position: absolute; left: 0; width: 18px; text-align: center; font-weight: 700; }
.checks li.ok::before { content: "\\2713"; color: var(--accent); }
.checks li.no::before { content: "\\2715"; color: var(--bad); }
.checks li.maybe::before { content: "!"; color: var(--warn); }
.checks li.waiting { color: var(--muted); } .checks li.waiting::before { content: "\\2026"; color: var(--muted); }
.meter { height: 8px; background: #0d1117; border-radius: 4px; overflow: hidden; flex: 1; min-width: 120px; }
.meter > div { height: 100%; width: 0; background: linear-gradient(90deg, var(--accent), var(--warn) 80%, var(--bad)); }
.tags { display: flex; gap: 6px; flex-wrap: wrap; }
.tag { background: var(--card2); border: 1px solid var(--line); border-radius: 5px; padding: 1px 8px;
  font-size: 13px; }
.result { background: #0d1117; border: 1px solid var(--line); border-radius: 7px; padding: 8px 12px;
  margin-top: 10px; font-size: 14px; }
.result:empty { display: none; }
#messages { display: flex; flex-direction: column; gap: 8px; margin: 8px 0; }
#messages:empty { display: none; }
body > #messages { max-width: 1180px; margin: 12px auto 0; padding: 0 22px; }
.msg { display: flex; gap: 10px; align-items: flex-start; padding: 8px 12px; border-radius: 8px;
  border: 1px solid; background: var(--card2); }
.msg span { flex: 1; overflow-wrap: anywhere; }
.msg.error { border-color: var(--bad); } .msg.error span::before { content: "Error: "; color: var(--bad); font-weight: 600; }
.msg.ok { border-color: var(--accent); }
.msg button { padding: 0 8px; border: none; background: none; color: var(--muted); }
.eq-canvas { width: 100%; height: 300px; display: block; background: #0b0f14; border: 1px solid var(--line);
  border-radius: 8px; touch-action: none; cursor: crosshair; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 4px 8px; border-bottom: 1px solid var(--line); vertical-align: middle; }
th { color: var(--muted); font-weight: 600; font-size: 13px; }
table.bands input[type=number] { width: 8em; }
table.bands tr.off td:not(.index) { opacity: .55; }
table.bands tr.selected td { background: #1d2a24; }
table.bands td.index { color: var(--muted); width: 2.5em; cursor: pointer; }
.table-scroll { overflow-x: auto; }
.diag-groups { display: grid; gap: 14px; grid-template-columns: repeat(auto-fit, minmax(min(340px, 100%), 1fr)); }
.diag-groups section { background: var(--card2); border-radius: 8px; padding: 10px 12px; }
.diag-groups section.all { grid-column: 1 / -1; }
.diag-list { display: grid; gap: 0 18px; grid-template-columns: repeat(auto-fill, minmax(min(330px, 100%), 1fr)); }
.diag-list div { display: flex; flex-wrap: wrap; justify-content: space-between; gap: 0 12px; padding: 2px 0;
  font-size: 13px; border-bottom: 1px solid var(--line); font-variant-numeric: tabular-nums; }
.diag-list .name { color: var(--muted); font-family: ui-monospace, monospace; min-width: 0; }
.diag-list .val { text-align: right; margin-left: auto; min-width: 0; }
.eq-top { display: grid; gap: 16px; grid-template-columns: minmax(0, 1fr) 270px; }
@media (max-width: 800px) { .eq-top { grid-template-columns: 1fr; } }
@media (max-width: 520px) {
  header.top { padding: 8px 12px; gap: 6px 10px; }
  nav a { padding: 6px 8px; }
  main { padding: 14px 12px 32px; }
  body > #messages { padding: 0 12px; }
  .card { padding: 14px; }
  .row > label { min-width: 0; }
  .hero > .spacer { flex-basis: 100%; }  /* the headline's own line, whatever its length: no jump on the first status */
  table.bands { table-layout: fixed; }
  table.bands th, table.bands td { padding: 3px 2px; }
  table.bands th { font-size: 11px; }  /* "Frequency" fits its column without a mid-word break */
  table.bands th:nth-child(1) { width: 22px; }
  table.bands th:nth-child(2) { width: 29%; }
  table.bands select, table.bands input[type=number] { width: 100%; min-width: 0; padding: 4px 3px; }
  table.bands input[type=number] { appearance: textfield; }
  table.bands input::-webkit-inner-spin-button { appearance: none; margin: 0; }
}
.preset-list { width: 100%; height: 200px; }
.preset-list option { white-space: normal; overflow-wrap: anywhere; }
#preset-name { width: 100%; }
pre.raw { background: #0b0f14; border: 1px solid var(--line); border-radius: 8px; padding: 10px; max-height: 420px;
  overflow: auto; font-size: 12px; }
.dirty { color: var(--warn); font-size: 13px; }
.help h2 { margin-top: 22px; } .help li { margin: 4px 0; }
kbd, code { background: var(--card2); border: 1px solid var(--line); border-radius: 4px; padding: 0 5px;
  font-family: ui-monospace, monospace; font-size: 13px; }
`;

  function applyStyleSheet() {
    try {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(CSS);
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    } catch (e) {
      // A browser without constructed sheets shows the pages unstyled but usable.
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Session token: taken from the address once, then kept for this tab only

  const TOKEN_KEY = 'pelwark.session-token';

  function takeSessionToken() {
    const url = new URL(window.location.href);
    const fromAddress = url.searchParams.get('token');
    if (fromAddress !== null) {
      // The token must not stay in the address bar, the history or a bookmark.
      url.searchParams.delete('token');
      window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
      if (fromAddress) {
        try { window.sessionStorage.setItem(TOKEN_KEY, fromAddress); } catch (e) { /* storage off */ }
        return fromAddress;
      }
    }
    try { return window.sessionStorage.getItem(TOKEN_KEY) || ''; } catch (e) { return ''; }
  }

  const sessionToken = takeSessionToken();

  // What the user started: the demo road's command or the service program itself.
  const SERVICE_PROGRAMS = 'scripts/run.sh (or pelwark_control_demo)';
  // What a page says while the service does not answer at all: in the overview's headline, or in a banner.
  const NO_ANSWER = 'The control service does not answer';
  const STILL_RUNNING = 'Is ' + SERVICE_PROGRAMS + ' still running?';

  // ---------------------------------------------------------------------------------------------
  // API calls

  class ApiError extends Error {
    constructor(message, status) {
      super(message);
      this.status = status;
    }
  }

  async function fetchWithToken(method, path, body) {
    const init = { method, cache: 'no-store', headers: { 'x-pelwark-token': sessionToken } };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    try {
      return await fetch(path, init);
    } catch (e) {
      throw new ApiError('the control service does not answer (is ' + SERVICE_PROGRAMS + ' still running?)', 0);
    }
  }

  function parseJson(text) {
    try { return JSON.parse(text); } catch (e) { return undefined; }
  }

  async function errorFromResponse(response) {
    let text = '';
    try { text = await response.text(); } catch (e) { /* the message below still says what failed */ }
    const data = parseJson(text);
    const message = data && typeof data.error === 'string' ? data.error
      : 'HTTP ' + response.status + ' ' + response.statusText;
    return new ApiError(message, response.status);
  }

  async function api(method, path, body) {
    const response = await fetchWithToken(method, path, body);
    if (response.status === 401) sessionLost('refused');
    if (!response.ok) throw await errorFromResponse(response);
    const data = parseJson(await response.text());
    if (data === undefined || data === null || typeof data !== 'object') {
      throw new ApiError('the service answered something that is not a JSON object', response.status);
    }
    return data;
  }

  function presetPath(name) {
    return '/api/v1/eq/presets/' + encodeURIComponent(name);
  }

  // ---------------------------------------------------------------------------------------------
  // Small DOM helpers; every text from the system goes in through textContent

  function $(id) { return document.getElementById(id); }

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  // An element built from parts: strings become text, nodes (such as isolated names) go in as they are.
  function composed(tag, className, parts) {
    const node = el(tag, className);
    node.append(...[].concat(parts).map((part) => (part instanceof Node ? part : String(part))));
    return node;
  }

  // A name from outside (a preset, an endpoint) inside a sentence: <bdi> keeps its right-to-left
  // letters and bidirectional control characters from reordering the words around it.
  function isolated(name, title) {
    const node = el('bdi', '', name);
    if (title) node.title = title;
    return node;
  }

  // The same where only plain text can go (list options): the control characters are dropped and
  // the name is wrapped in first-strong isolate marks.
  const BIDI_CONTROLS = /[\u202a-\u202e\u2066-\u2069]/g;
  function isolatedText(name) {
    return '\u2068' + String(name).replace(BIDI_CONTROLS, '') + '\u2069';
  }

  function setText(id, text) {
    const node = $(id);
    if (node) node.textContent = String(text);
  }

  function setClassState(node, state) {
    for (const name of ['state-on', 'state-off', 'state-bad', 'state-warn']) node.classList.remove(name);
    if (state) node.classList.add('state-' + state);
  }

  function hex32(value) {
    return '0x' + ((Number(value) >>> 0).toString(16).toUpperCase().padStart(8, '0'));
  }

  function codeText(value) {
    return Number(value) === 0 ? '0 (ok)' : String(value) + ' (' + hex32(value) + ')';
  }

  function yesNo(flag) { return flag ? 'yes' : 'no'; }

  // A rounded number as text; a value that rounds to zero shows no minus sign.
  function fixed(value, digits) {
    const n = Number(value);
    if (!Number.isFinite(n)) return '-';
    const text = n.toFixed(digits);
    return Number(text) === 0 ? text.replace('-', '') : text;
  }

  function twoDigits(n) { return String(n).padStart(2, '0'); }

  function clockText(date) { return [date.getHours(), date.getMinutes(), date.getSeconds()].map(twoDigits).join(':'); }

  // The effect's diagnostics describe its last lock and outlive it: what they say about
  // processing holds only while the audio engine has the effect loaded.
  function effectLoaded(s) {
    const engine = s.audio_engine || {};
    return engine.running === true && engine.apo_loaded === true;
  }

  // The audio engine process is known to be gone; with an error code the service could not check it.
  function audioEngineDown(s) {
    const engine = s.audio_engine || {};
    return engine.running !== true && !Number(engine.error_code);
  }

  // A time in seconds since 1970 as local date and time, with how long ago that was.
  function whenText(unixSeconds) {
    const date = new Date(unixSeconds * 1000);
    const stamp = date.getFullYear() + '-' + twoDigits(date.getMonth() + 1) + '-' + twoDigits(date.getDate()) +
      ' ' + clockText(date);
    const seconds = Math.round(Date.now() / 1000 - unixSeconds);
    const plural = (n, unit) => n + ' ' + unit + (n === 1 ? '' : 's') + ' ago';
    const age = seconds < 60 ? 'just now'
      : seconds < 3600 ? plural(Math.floor(seconds / 60), 'minute')
        : seconds < 2 * 86400 ? plural(Math.floor(seconds / 3600), 'hour')
          : plural(Math.floor(seconds / 86400), 'day');
    return stamp + ' (' + age + ')';
  }

  // Polling leaves a control alone while the user works with it: a slider being dragged, an open list.
  function userIsOn(node) {
    return node.dataset.dragging === '1' || (node.tagName === 'SELECT' && document.activeElement === node);
  }

  function trackDragging(node) {
    node.addEventListener('pointerdown', () => { node.dataset.dragging = '1'; });
    const done = () => { node.dataset.dragging = ''; };
    node.addEventListener('pointerup', done);
    node.addEventListener('pointercancel', done);
    node.addEventListener('change', done);
  }

  // ---------------------------------------------------------------------------------------------
  // Messages

  // Messages stand in the page's flow under the control the user last worked (its row or field),
  // so they never cover a card and appear where the user looks; without such a control they stay
  // where the last ones were, at first above the cards.
  let lastControl = null;
  for (const type of ['pointerdown', 'focusin']) {
    document.addEventListener(type, (event) => {
      const control = event.target instanceof Element &&
        event.target.closest('main button, main input, main select, main label, main canvas');
      if (control && !control.closest('#messages')) lastControl = control;
    }, true);
  }

  function messageSpot(control) {
    if (!control || !control.isConnected || !control.closest('.card')) return null;
    return control.closest('.row, .field, .hero-actions, .hero, .table-scroll, canvas, select[size]') || control;
  }

  function messageBox() {
    const box = $('messages');
    const spot = messageSpot(lastControl);
    if (box && spot && box.previousElementSibling !== spot) {
      box.replaceChildren();  // what was said under another control is not about this one
      spot.after(box);
    }
    return box;
  }

  // A message says the latest about its control: it replaces what the same control (topic) said
  // before and any message of the same words, so nothing stands twice and no old failure stays
  // above a later outcome.
  function showMessage(kind, text, topic) {
    const box = messageBox();
    if (!box) return;
    const item = el('div', 'msg ' + kind);
    item.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    item.append(composed('span', '', text));
    if (topic) item.dataset.topic = topic;
    for (const old of [...box.children]) {
      if ((topic && old.dataset.topic === topic) || old.firstChild.textContent === item.firstChild.textContent) {
        old.remove();
      }
    }
    const close = el('button', '', '\u00d7');
    close.title = 'Dismiss';
    close.addEventListener('click', () => item.remove());
    item.append(close);
    box.prepend(item);
    while (box.children.length > 4) box.lastElementChild.remove();
    if (kind === 'ok') window.setTimeout(() => item.remove(), 4000);
  }

  function reportError(action, error) {
    // A refused token has its one message on the page already; every action would repeat it.
    if (error && error.status === 401) return;
    showMessage('error', action + ' failed: ' + (error && error.message ? error.message : String(error)), action);
  }

  // A control that worked: its earlier failure is no longer news.
  function dropFailure(action) {
    for (const item of document.querySelectorAll('#messages .msg.error')) {
      if (item.dataset.topic === action) item.remove();
    }
  }

  // Runs one user action: disables its button meanwhile and shows a failure with its message.
  async function act(button, action, work) {
    if (button) button.disabled = true;
    try {
      const result = await work();
      dropFailure(action);
      return result;
    } catch (error) {
      reportError(action, error);
      return undefined;
    } finally {
      if (button) {
        button.disabled = pageLocked();
        holdWhileGone(button);
      }
    }
  }

  // The pill says in a word or two how the page reaches the service; detail goes in its tooltip.
  function setLinkState(kind, text, detail) {
    const pill = $('link-state');
    if (!pill) return;
    pill.className = 'pill ' + kind;
    pill.textContent = text;
    pill.title = detail || text;
  }

  // ---------------------------------------------------------------------------------------------
  // Session problems: without a token the service accepts nothing, so the page says so once and
  // disables every control instead of letting each one fail.

  const SESSION_PROBLEMS = {
    missing: ['No session token', 'This page was opened without its session token, so it can neither read ' +
      'nor change anything.'],
    refused: ['Session token refused', 'The control service does not accept this page\'s session token: ' +
      'it was restarted since the page was opened, or the address is not the one it printed.'],
  };
  // The address begins as this page's own does; the token that follows it is the service's new one.
  function openPrintedAddress() {
    return ' Open the address that ' + SERVICE_PROGRAMS + ' printed when it started: ' + window.location.origin +
      '/?token= followed by its token (scripts/run.sh also keeps it in build/win64/demo/road.env).';
  }

  function pageLocked() { return document.body.dataset.locked === '1'; }

  // The page's own controls: every one in its main part but a message's dismiss button.
  const PAGE_CONTROLS = ':is(main button, main input, main select, main textarea):not(#messages *)';

  // The page that shows its state in a headline says a session problem there (see sessionLost).
  let showSessionProblem = null;

  function sessionLost(kind) {
    if (pageLocked()) return;
    document.body.dataset.locked = '1';
    const [title, text] = SESSION_PROBLEMS[kind];
    setLinkState('bad', title);
    for (const node of document.querySelectorAll(PAGE_CONTROLS)) {
      node.disabled = true;
    }
    // A refusal is an answer: a service that was gone is back (restarted, with a new token).
    if (kind === 'refused') setServiceAnswering(true);
    // A list still waiting for its first answer will not get one.
    for (const option of document.querySelectorAll('main select option[value=""]')) {
      if (option.textContent === 'Loading...') option.textContent = 'Not available';
    }
    if (showSessionProblem) {
      showSessionProblem(kind);
      return;
    }
    prependBanner(title, text + openPrintedAddress());
  }

  // A notice above the cards of a page that has no headline to say it in.
  function prependBanner(title, text) {
    const banner = el('section', 'card banner');
    banner.setAttribute('role', 'alert');
    banner.append(el('h2', 'state-bad', title), el('p', '', text));
    const main = document.querySelector('main');
    if (main) main.prepend(banner);
    return banner;
  }

  // Controls that send to the service, by page. While the service does not answer they are held
  // disabled, and they come back as they were once it answers; the advanced page's editors work
  // without it and stay usable.
  const SERVICE_CONTROLS = {
    overview: PAGE_CONTROLS,
    advanced: '#algorithm-apply, #bypass-all, #eq-read, #eq-apply, #preset-refresh, #preset-load, #preset-save, ' +
      '#preset-delete, #capture-start, #capture-stop, #capture-export, #capture-check, #capture-download',
  };

  function serviceGone() { return document.body.dataset.offline === '1'; }

  // The last status read failed: what the page shows is the last state it read.
  function statusStale() { return document.body.dataset.stale === '1'; }

  // Disables a control that needs the service while it is gone, to be given back when it answers.
  function holdWhileGone(node) {
    const selector = SERVICE_CONTROLS[document.body.dataset.page];
    if (!serviceGone() || !selector || !node.matches(selector) || node.disabled) return;
    node.disabled = true;
    node.dataset.held = '1';
  }

  // Where the last state read stands while the status cannot be read, by page: a line "Last known"
  // with the time it was read goes after the overview's card headings, before the advanced values.
  const LAST_KNOWN_PLACES = {
    overview: 'main .card > .hero, main .card > h2',
    advanced: '#diag-groups, #capture-ready',
  };

  function showLastKnown(readAt) {
    document.querySelectorAll('.last-known').forEach((node) => node.remove());
    const places = LAST_KNOWN_PLACES[document.body.dataset.page];
    if (!readAt || !places) return;
    const text = 'Last known state, read at ' + clockText(new Date(readAt));
    for (const place of document.querySelectorAll(places)) {
      const mark = el('p', 'last-known', text);
      if (place.matches('#diag-groups, #capture-ready')) place.before(mark);
      else place.after(mark);
    }
  }

  function setServiceAnswering(answering) {
    if (answering !== serviceGone()) return;
    document.body.dataset.offline = answering ? '' : '1';
    showOfflineBanner(!answering);
    const selector = SERVICE_CONTROLS[document.body.dataset.page];
    for (const node of selector ? document.querySelectorAll(selector) : []) {
      if (!answering) {
        holdWhileGone(node);
      } else if (node.dataset.held === '1') {
        delete node.dataset.held;
        node.disabled = pageLocked();
      }
    }
  }

  // The overview says it in its headline; the other pages in a line at their top.
  function showOfflineBanner(show) {
    const main = document.querySelector('main');
    const banner = $('offline-banner');
    if (!show || $('headline') || !main) {
      if (banner) banner.remove();
      return;
    }
    if (banner) return;
    prependBanner(NO_ANSWER, STILL_RUNNING + ' Until it answers, the controls that need it wait, and the values ' +
      'marked "Last known" are the last it reported. The page asks every two seconds.').id = 'offline-banner';
  }

  // Calls work now and then every interval while the page is visible; refresh() asks for a run soon.
  function startPolling(work, intervalMs) {
    let busy = false;
    let again = false;
    const refresh = async () => {
      if (document.hidden) return;
      if (busy) { again = true; return; }
      busy = true;
      try {
        do { again = false; await work(); } while (again);
      } finally {
        busy = false;
      }
    };
    window.setInterval(refresh, intervalMs);
    document.addEventListener('visibilitychange', refresh);
    refresh();
    return refresh;
  }

  // Reads the status every two seconds; onStatus gets the document and the time it was asked for,
  // onFailure (optional) the error when the status could not be read and when the last one was read.
  function watchStatus(onStatus, onFailure) {
    let readAt = 0;  // when the last status was read (Date.now())
    return startPolling(async () => {
      if (!sessionToken) {
        sessionLost('missing');
        return;
      }
      if (pageLocked()) return;
      try {
        const requestedAt = performance.now();
        const status = await api('GET', '/api/v1/status');
        setLinkState('good', 'Connected');
        setServiceAnswering(true);
        document.body.dataset.stale = '';
        readAt = Date.now();
        showLastKnown(0);
        onStatus(status, requestedAt);
      } catch (error) {
        if (error.status === 401) return;
        setLinkState('bad', error.status === 0 ? 'Offline' : 'Status failed', error.message);
        // What the page shows is now the last state it read, and marked so (see the style sheet).
        document.body.dataset.stale = '1';
        showLastKnown(readAt);
        if (error.status === 0) setServiceAnswering(false);
        if (onFailure) onFailure(error, readAt);
      }
    }, 2000);
  }

  // Keeps a status read from putting back a control's old value: not while the control's change is
  // on its way, nor with a status that was asked for before the change was done.
  function changeGuard() {
    let pending = 0;
    let settledAt = 0;
    return {
      async run(work) {
        pending++;
        try { return await work(); } finally { pending--; settledAt = performance.now(); }
      },
      fresh(requestedAt) { return pending === 0 && requestedAt >= settledAt; },
    };
  }

  // What a change builds on, read just before it is sent; nothing is sent when it cannot be read.
  function unreadBeforeSending(what, why) {
    return new Error('nothing was sent, as the current ' + what + ' could not be read just before sending (' +
      why + ')');
  }

  async function readBeforeSending(path, what) {
    try {
      return await api('GET', path);
    } catch (error) {
      throw error.status === 401 ? error : unreadBeforeSending(what, error.message);
    }
  }

  async function statusBeforeSending(what) {
    const status = await readBeforeSending('/api/v1/status', what);
    // Without the control block the status gives the defaults, not the effect's settings.
    if (status.control_bridge_available !== true) {
      throw unreadBeforeSending(what, 'the control channel to the effect is not available');
    }
    return status;
  }

  // The service replaces all three footstep values at once, so a change sends the one the user
  // touched with the other two as the status gives them just now: the page's last status may be
  // two seconds old, and another page or program may have changed them since. Nothing is sent when
  // they cannot be read. Changes go out one after another, so each reads what the one before sent.
  let footstepQueue = Promise.resolve();

  async function footstepNow() {
    const fs = (await statusBeforeSending('footstep settings')).footstep || {};
    const strength = Number(fs.enhance_strength);
    if (typeof fs.bypass !== 'boolean' || !(strength >= 0 && strength <= 1)) {
      throw new Error('nothing was sent, as the status holds no valid footstep settings');
    }
    return { bypass: fs.bypass, enhance_strength: strength, bypass_all: fs.bypass_all === true };
  }

  function changeFootstep(change) {
    const send = async () => {
      await api('PUT', '/api/v1/render/effects/footstep', Object.assign(await footstepNow(), change));
      return true;
    };
    const sent = footstepQueue.then(send, send);
    footstepQueue = sent.catch(() => {});
    return sent;
  }

  // ---------------------------------------------------------------------------------------------
  // EQ math: the engine's cookbook biquads, designed in double precision and stored as 32-bit
  // floats, exactly as the engine does it, so the curve shows what the engine plays.

  const EQ_SAMPLE_RATE = 44100; // the engine's EQ always runs at 44.1 kHz
  const EQ_BAND_COUNT = 15;
  const f32 = Math.fround;

  const BAND_TYPES = ['Off', 'Peaking', 'Low shelf', 'High shelf', 'Low-pass', 'High-pass',
    'Band-pass', 'Notch', 'All-pass'];
  const GAIN_TYPES = new Set([1, 2, 3]);

  function designBiquad(band, sampleRate) {
    const type = band.type >>> 0;
    const fs = f32(sampleRate);
    const f = f32(band.freq_hz);
    const q = f32(band.q);
    if (type === 0 || type > 8) return null;
    if (!(f > 0) || f >= fs / 2 || !(q > 0)) return null;
    const A = Math.pow(10, f32(band.gain_db) * 0.025);
    const w0 = 2 * Math.PI * f / fs;
    const cw = Math.cos(w0);
    const alpha = Math.sin(w0) / (2 * q);
    const sqA2a = 2 * Math.sqrt(A) * alpha;
    let b0, b1, b2, a0, a1, a2;
    switch (type) {
      case 1: // peaking
        b0 = 1 + alpha * A; b1 = -2 * cw; b2 = 1 - alpha * A;
        a0 = 1 + alpha / A; a1 = -2 * cw; a2 = 1 - alpha / A;
        break;
      case 2: // low shelf
        b0 = A * ((A + 1) - (A - 1) * cw + sqA2a);
        b1 = 2 * A * ((A - 1) - (A + 1) * cw);
        b2 = A * ((A + 1) - (A - 1) * cw - sqA2a);
        a0 = (A + 1) + (A - 1) * cw + sqA2a;
        a1 = -2 * ((A - 1) + (A + 1) * cw);
        a2 = (A + 1) + (A - 1) * cw - sqA2a;
        break;
      case 3: // high shelf
        b0 = A * ((A + 1) + (A - 1) * cw + sqA2a);
        b1 = -2 * A * ((A - 1) + (A + 1) * cw);
        b2 = A * ((A + 1) + (A - 1) * cw - sqA2a);
        a0 = (A + 1) - (A - 1) * cw + sqA2a;
        a1 = 2 * ((A - 1) - (A + 1) * cw);
        a2 = (A + 1) - (A - 1) * cw - sqA2a;
        break;
      case 4: // low-pass
        b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = (1 - cw) / 2;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
      case 5: // high-pass
        b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = (1 + cw) / 2;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
      case 6: // band-pass, 0 dB peak
        b0 = alpha; b1 = 0; b2 = -alpha;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
      case 7: // notch
        b0 = 1; b1 = -2 * cw; b2 = 1;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
      default: // all-pass
        b0 = 1 - alpha; b1 = -2 * cw; b2 = 1 + alpha;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
    }
    if (a0 === 0 || Number.isNaN(a0)) return null;
    return { b0: f32(b0 / a0), b1: f32(b1 / a0), b2: f32(b2 / a0), a1: f32(a1 / a0), a2: f32(a2 / a0) };
  }

  // |H(e^jw)| of one section in dB.
  function sectionGainDb(c, freq, sampleRate) {
    const w = 2 * Math.PI * freq / sampleRate;
    const c1 = Math.cos(w), s1 = Math.sin(w), c2 = Math.cos(2 * w), s2 = Math.sin(2 * w);
    const nr = c.b0 + c.b1 * c1 + c.b2 * c2, ni = -(c.b1 * s1 + c.b2 * s2);
    const dr = 1 + c.a1 * c1 + c.a2 * c2, di = -(c.a1 * s1 + c.a2 * s2);
    const power = (nr * nr + ni * ni) / (dr * dr + di * di);
    return 10 * Math.log10(Math.max(power, 1e-30));
  }

  // The active sections of a band list, in band order.
  function designCascade(bands, sampleRate) {
    return bands.map((band) => designBiquad(band, sampleRate)).filter((c) => c !== null);
  }

  function cascadeGainDb(sections, freq, sampleRate) {
    return sections.reduce((sum, c) => sum + sectionGainDb(c, freq, sampleRate), 0);
  }

  // Response of the whole cascade in dB (the EQ's own bypass is not applied here).
  function responseDb(bands, freq, sampleRate) {
    const fs = sampleRate || EQ_SAMPLE_RATE;
    return cascadeGainDb(designCascade(bands, fs), freq, fs);
  }

  window.PelwarkEq = Object.freeze({ designBiquad, responseDb, sampleRate: EQ_SAMPLE_RATE });

  // ---------------------------------------------------------------------------------------------
  // EQ document checks (what the service accepts)

  const LIMITS = {
    type: [0, 8], freq_hz: [20, 20000], gain_db: [-30, 30], q: [0.1, 18], fade_ms: [1, 200],
  };

  // Each value's word and unit in messages.
  const FIELD_WORDS = {
    type: ['type', ''], freq_hz: ['frequency', ' Hz'], gain_db: ['gain', ' dB'], q: ['Q', ''],
    fade_ms: ['crossfade', ' ms'],
  };

  function inRange(value, limits) { return value >= limits[0] && value <= limits[1]; }

  // The effect's own starting frequencies, 20 x 1000^(i/14) Hz computed in single precision as the
  // control block's creator does, so that Flat stores exactly what a fresh effect holds.
  function defaultBandFrequency(index) {
    return f32(f32(Math.pow(1000, f32(index / (EQ_BAND_COUNT - 1)))) * 20);
  }

  function flatEqDocument() {
    const bands = [];
    for (let i = 0; i < EQ_BAND_COUNT; i++) {
      bands.push({ type: 0, freq_hz: defaultBandFrequency(i), gain_db: 0, q: 0.707 });
    }
    return { bypass: false, fade_ms: 20, bands };
  }

  // A band's members, in the order the service checks them.
  const BAND_MEMBERS = ['type', 'freq_hz', 'gain_db', 'q'];

  // What in an EQ document the effect cannot take, as the end of a sentence; '' when it takes it.
  function eqDocumentProblem(doc) {
    if (!doc || typeof doc !== 'object' || !Array.isArray(doc.bands)) return 'it holds no list of bands';
    if (doc.bands.length !== EQ_BAND_COUNT) {
      return 'it holds ' + doc.bands.length + ' bands instead of ' + EQ_BAND_COUNT;
    }
    for (let i = 0; i < EQ_BAND_COUNT; i++) {
      const band = doc.bands[i];
      const which = 'band ' + (i + 1);
      if (!band || typeof band !== 'object') return which + ' is not a band';
      for (const key of BAND_MEMBERS) {
        const [word, unit] = FIELD_WORDS[key];
        const limits = LIMITS[key];
        const value = band[key];
        if (typeof value !== 'number') return which + ' has no ' + word + ' (' + key + ') as a number';
        if (!inRange(value, limits)) {
          return which + '\'s ' + word + ', ' + value + unit + ', is outside ' + limits[0] + ' to ' + limits[1] + unit;
        }
      }
    }
    return '';
  }

  // A document from a preset file, which may have been written by hand, or from the effect: checked
  // before it reaches the editor. Returns the editor's document and what was set in place of a
  // value the effect would not take.
  function checkEqDocument(doc) {
    const problem = eqDocumentProblem(doc);
    if (problem) throw new Error(problem);
    const bands = doc.bands.map((b) => ({ type: Math.trunc(b.type), freq_hz: b.freq_hz, gain_db: b.gain_db, q: b.q }));
    let fade = 20;
    let note = '';
    if (typeof doc.fade_ms === 'number') {
      fade = inRange(doc.fade_ms, LIMITS.fade_ms) ? doc.fade_ms : 20;
      note = keptValueNote('The document\'s ', 'fade_ms', doc.fade_ms, fade);
    }
    return { doc: { bypass: doc.bypass === true, fade_ms: fade, bands }, note };
  }

  // The service's rule for preset names, checked here to say what is wrong before sending. The
  // service counts the name's bytes in UTF-8: a plain letter takes one, an accented one two, most
  // other scripts three, emoji four. It checks only the plain (ASCII) characters one by one: every
  // other character passes, symbols and characters that show as nothing among them.
  const PRESET_NAME_BYTES = 64;
  const PRESET_NAME_RULE = 'Up to ' + PRESET_NAME_BYTES + ' bytes: ' + PRESET_NAME_BYTES + ' plain letters, fewer ' +
    'accented ones (2 bytes each) or letters of other scripts (3 each). Of the plain (ASCII) characters only ' +
    'letters, digits, spaces, - and _; any other character passes (other letters, symbols, emoji, even ' +
    'characters that show as nothing). No space at either end; not a name Windows keeps for a device (CON, PRN, ' +
    'AUX, NUL, COM1-9, LPT1-9).';
  const BYTE_WEIGHTS = 'accented letters take 2 bytes, most other scripts 3, emoji 4';

  function utf8Length(name) { return new TextEncoder().encode(name).length; }

  // Characters that show as nothing, or as a plain space: a name made of them would be a blank row,
  // and two names differing only by them would look the same, so they are shown by their code. A
  // joiner inside an emoji sequence and an emoji's variation selector stay, as they draw the emoji.
  const UNSEEN = new RegExp('[\\p{Cc}\\p{Cf}\\p{Cs}\\p{Zl}\\p{Zp}\\p{Default_Ignorable_Code_Point}' +
    '\\u00a0\\u1680\\u2000-\\u200a\\u202f\\u205f\\u3000\\u2800]', 'u');

  function visibleName(name) {
    const chars = [...String(name)];
    const seen = (c) => c !== undefined && !UNSEEN.test(c);
    return chars.map((c, i) => {
      if (!UNSEEN.test(c)) return c;
      if (c === '\u200d' && seen(chars[i - 1]) && seen(chars[i + 1])) return c;
      if ((c === '\ufe0e' || c === '\ufe0f') && seen(chars[i - 1])) return c;
      return '\u27e8U+' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0') + '\u27e9';
    }).join('');
  }

  // The characters of a name that take more than one byte, the first of each width: "é takes 2
  // bytes, 夜 3"; '' for a name of plain letters. An accent mark of its own stands on a dotted circle.
  function multiByteText(name) {
    const examples = new Map();
    for (const c of name) {
      const bytes = utf8Length(c);
      if (bytes > 1 && !examples.has(bytes)) examples.set(bytes, /\p{M}/u.test(c) ? '\u25cc' + c : visibleName(c));
    }
    return [...examples.entries()].sort((a, b) => a[0] - b[0])
      .map(([bytes, c], i) => c + (i === 0 ? ' takes ' + bytes + ' bytes' : ' ' + bytes)).join(', ');
  }

  // Names Windows keeps for devices: a file of such a name opens the device. The service refuses
  // them in any ASCII letter case; COM and LPT take a digit 1-9 or a superscript 1, 2 or 3.
  function isDeviceName(name) {
    const lower = name.replace(/[A-Z]/g, (c) => c.toLowerCase());
    return ['con', 'prn', 'aux', 'nul'].includes(lower) || /^(com|lpt)[1-9\u00b9\u00b2\u00b3]$/.test(lower);
  }

  function presetNameProblem(name) {
    const bytes = utf8Length(name);
    if (bytes < 1) return 'a preset needs a name';
    if (bytes > PRESET_NAME_BYTES) {
      const wide = multiByteText(name);
      return 'the name takes ' + bytes + ' bytes, more than the ' + PRESET_NAME_BYTES + ' a preset name may take (' +
        (wide ? wide + '; ' : '') + BYTE_WEIGHTS + ')';
    }
    const refused = [...name].find((c) => !/[A-Za-z0-9 _-]/.test(c) && c.codePointAt(0) < 0x80);
    if (refused !== undefined) {
      return 'of the plain (ASCII) characters a preset name may contain letters, digits, spaces, - and _ only, not ' +
        (/[\x21-\x7e]/.test(refused) ? '"' + refused + '"' : visibleName(refused));
    }
    if (name.startsWith(' ') || name.endsWith(' ')) return 'a preset name may not begin or end with a space';
    if (/\p{Cs}/u.test(name)) return 'the name holds half of a character (a lone UTF-16 surrogate), which is not text';
    if (isDeviceName(name)) {
      return name + ' is a name Windows keeps for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in ' +
        'any letter case): a preset file of that name would open the device, so the service refuses it';
    }
    return '';
  }

  // Windows finds a file by its name without letter case (each letter by its simple upper case),
  // and the same letters can be written in two Unicode forms (é as one character, or as e and an
  // accent mark): names equal in either sense are one preset to the user.
  function presetKey(name) {
    return [...name.normalize('NFC')].map((c) => {
      const upper = c.toUpperCase();
      return [...upper].length === 1 ? upper : c;
    }).join('');
  }

  // ---------------------------------------------------------------------------------------------
  // EQ editor: band table plus the curve; bands can be dragged on the curve

  const CURVE_COLOUR = '#4cc9f0';
  const HANDLE_COLOUR = '#e6edf3';
  const SELECTED_COLOUR = '#f5b942';
  const OFF_SCALE_COLOUR = '#ff6b6b';
  const GRID_FREQS = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
  const DB_RANGES = [12, 18, 24, 36];
  const MIN_FREQ = 20, MAX_FREQ = 20000;

  function roundFrequency(f) {
    if (f >= 1000) return Math.round(f / 10) * 10;
    if (f >= 100) return Math.round(f);
    return Math.round(f * 10) / 10;
  }

  function clamp(value, limits) { return Math.min(limits[1], Math.max(limits[0], value)); }

  // A band value as the table shows it: frequencies to a tenth below 100 Hz and to the hertz above,
  // gains to a hundredth of a dB, Q to three decimals. The document keeps the exact value.
  function bandValueText(key, value) {
    const digits = key === 'freq_hz' ? (value < 100 ? 1 : 0) : key === 'gain_db' ? 2 : 3;
    return String(Number(fixed(value, digits)));
  }

  // What the editor kept of a typed value, in words: nothing to say when it kept the value itself.
  function keptValueNote(what, key, typed, kept) {
    const [word, unit] = FIELD_WORDS[key];
    const limits = LIMITS[key];
    if (!Number.isFinite(typed)) return what + word + ': not a number; it stays ' + kept + unit + '.';
    if (typed === kept) return '';
    return what + word + ': ' + typed + unit + ' is outside ' + limits[0] + ' to ' + limits[1] + unit +
      ', so ' + kept + unit + ' was set instead.';
  }

  function frequencyLabel(f) { return f >= 1000 ? (f / 1000) + 'k' : String(f); }

  function signedDb(db) { return (db > 0 ? '+' : '') + fixed(db, 1) + ' dB'; }

  function hertzText(f) { return f >= 1000 ? fixed(f / 1000, 1) + ' kHz' : fixed(f, 0) + ' Hz'; }

  // An EQ document as the items a person compares (see Follower): the bypass, the crossfade, each
  // band. A band's text leaves out what its type does not use, unless only that differs.
  function eqItems(doc) {
    const band = (b, full) => {
      const type = Math.trunc(b.type);
      const at = (BAND_TYPES[type] || 'type ' + type) + ' at ' + bandValueText('freq_hz', b.freq_hz) + ' Hz';
      if (type === 0 && !full) return at;
      return at + (GAIN_TYPES.has(type) || full ? ', ' + signedDb(b.gain_db) : '') + ', Q ' + bandValueText('q', b.q);
    };
    return [
      { label: 'EQ bypassed', text: yesNo(doc.bypass), values: [doc.bypass === true] },
      // The effect keeps the crossfade in tenths of a millisecond.
      { label: 'Crossfade', text: fixed(doc.fade_ms, 1) + ' ms', values: [Math.round(doc.fade_ms * 10)] },
      ...doc.bands.map((b, i) => ({ label: 'Band ' + (i + 1), text: band(b), fullText: band(b, true),
        values: [Math.trunc(b.type), b.freq_hz, b.gain_db, b.q] })),
    ];
  }

  class EqEditor {
    constructor(onChange) {
      this.canvas = $('eq-canvas');
      this.tableBody = $('eq-bands');
      this.bypassInput = $('eq-bypass');
      this.fadeInput = $('eq-fade');
      this.onChange = onChange;
      this.doc = flatEqDocument();
      this.selected = -1;
      this.drag = null;
      this.rows = [];
      this.buildRows();
      this.bindCanvas();
      this.bypassInput.addEventListener('change', () => {
        this.doc.bypass = this.bypassInput.checked;
        this.changed();
      });
      this.fadeInput.addEventListener('change', () => {
        const v = this.fadeInput.value === '' ? NaN : Number(this.fadeInput.value);
        if (Number.isFinite(v)) this.doc.fade_ms = clamp(v, LIMITS.fade_ms);
        this.fadeInput.value = this.doc.fade_ms;
        this.note(keptValueNote('EQ ', 'fade_ms', v, this.doc.fade_ms));
        this.changed();
      });
      new ResizeObserver(() => this.draw()).observe(this.canvas);
      this.showDocument();
    }

    buildRows() {
      for (let i = 0; i < EQ_BAND_COUNT; i++) {
        const tr = el('tr');
        const index = el('td', 'index', i + 1);
        index.title = 'Select this band on the curve';
        index.addEventListener('click', () => this.select(i));
        const type = el('select');
        type.setAttribute('aria-label', 'Band ' + (i + 1) + ' type');
        BAND_TYPES.forEach((name, value) => {
          const option = el('option', '', name);
          option.value = String(value);
          type.append(option);
        });
        type.addEventListener('change', () => {
          this.doc.bands[i].type = Number(type.value);
          this.select(i);
          this.changed();
        });
        const cells = [index, this.wrap(type)];
        const inputs = {};
        for (const [key, label] of [['freq_hz', 'frequency'], ['gain_db', 'gain'], ['q', 'Q']]) {
          const input = el('input');
          input.type = 'number';
          input.min = String(LIMITS[key][0]);
          input.max = String(LIMITS[key][1]);
          input.step = 'any';
          input.setAttribute('aria-label', 'Band ' + (i + 1) + ' ' + label);
          input.addEventListener('focus', () => this.select(i));
          input.addEventListener('change', () => {
            const v = input.value === '' ? NaN : Number(input.value);
            if (Number.isFinite(v)) this.doc.bands[i][key] = clamp(v, LIMITS[key]);
            input.value = bandValueText(key, this.doc.bands[i][key]);
            this.note(keptValueNote('Band ' + (i + 1) + ' ', key, v, this.doc.bands[i][key]));
            this.changed();
          });
          inputs[key] = input;
          cells.push(this.wrap(input));
        }
        tr.append(...cells);
        this.tableBody.append(tr);
        this.rows.push({ tr, type, inputs });
      }
    }

    wrap(node) {
      const td = el('td');
      td.append(node);
      return td;
    }

    // Takes a document from outside (the effect, a preset file); throws, saying why, when the effect
    // could not take it, and notes what was set in place of a value out of range.
    setDocument(doc) {
      const checked = checkEqDocument(doc);
      this.doc = checked.doc;
      this.note(checked.note);
      this.showDocument();
    }

    // Flat: every band off at the effect's own starting frequency; the EQ bypass and the crossfade
    // stay as the user set them.
    flatten() {
      this.doc.bands = flatEqDocument().bands;
      this.note('');
      this.showDocument();
    }

    // Says beside the table what the last edit stored when it was not what was typed.
    note(text) { setText('eq-note', text); }

    document() {
      return {
        bypass: this.doc.bypass,
        fade_ms: this.doc.fade_ms,
        bands: this.doc.bands.map((b) => ({ type: b.type, freq_hz: b.freq_hz, gain_db: b.gain_db, q: b.q })),
      };
    }

    showDocument() {
      this.bypassInput.checked = this.doc.bypass;
      this.fadeInput.value = String(this.doc.fade_ms);
      this.doc.bands.forEach((band, i) => this.showBand(i));
      this.draw();
    }

    showBand(i) {
      const band = this.doc.bands[i];
      const row = this.rows[i];
      row.type.value = String(band.type);
      for (const key of ['freq_hz', 'gain_db', 'q']) {
        if (document.activeElement !== row.inputs[key]) row.inputs[key].value = bandValueText(key, band[key]);
      }
      row.inputs.gain_db.disabled = !GAIN_TYPES.has(band.type);
      row.tr.classList.toggle('off', band.type === 0);
      row.tr.classList.toggle('selected', i === this.selected);
    }

    select(i) {
      this.selected = i;
      this.rows.forEach((row, k) => row.tr.classList.toggle('selected', k === i));
      this.draw();
    }

    changed() {
      this.doc.bands.forEach((band, i) => this.showBand(i));
      this.draw();
      if (this.onChange) this.onChange();
    }

    // Plot geometry in CSS pixels.
    layout() {
      const width = this.canvas.clientWidth, height = this.canvas.clientHeight;
      const plot = { left: 46, top: 12, right: width - 12, bottom: height - 26 };
      const sections = designCascade(this.doc.bands, EQ_SAMPLE_RATE);
      let peak = 0;
      for (const band of this.doc.bands) {
        if (GAIN_TYPES.has(band.type)) peak = Math.max(peak, Math.abs(band.gain_db));
      }
      for (let k = 0; k <= 64; k++) {
        peak = Math.max(peak, cascadeGainDb(sections, MIN_FREQ * Math.pow(1000, k / 64), EQ_SAMPLE_RATE));
      }
      // Headroom above the highest point keeps its handle inside the plot.
      const range = DB_RANGES.find((r) => r >= peak + 2) || DB_RANGES[DB_RANGES.length - 1];
      const span = Math.log(MAX_FREQ / MIN_FREQ);
      return {
        width, height, plot, range, sections,
        x: (f) => plot.left + (plot.right - plot.left) * Math.log(f / MIN_FREQ) / span,
        freqAt: (x) => MIN_FREQ * Math.exp(span * (x - plot.left) / (plot.right - plot.left)),
        y: (db) => plot.top + (plot.bottom - plot.top) * (range - db) / (2 * range),
        dbAt: (y) => range - 2 * range * (y - plot.top) / (plot.bottom - plot.top),
      };
    }

    handleDb(band) { return GAIN_TYPES.has(band.type) ? band.gain_db : 0; }

    draw() {
      const canvas = this.canvas;
      const ratio = window.devicePixelRatio || 1;
      const g = this.layout();
      if (g.width <= 0 || g.height <= 0) return;
      canvas.width = Math.round(g.width * ratio);
      canvas.height = Math.round(g.height * ratio);
      const ctx = canvas.getContext('2d');
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, g.width, g.height);
      this.drawGrid(ctx, g);

      ctx.save();
      ctx.beginPath();
      ctx.rect(g.plot.left, g.plot.top, g.plot.right - g.plot.left, g.plot.bottom - g.plot.top);
      ctx.clip();
      const columns = Math.max(2, Math.round(g.plot.right - g.plot.left));
      const freqs = [];
      for (let k = 0; k <= columns; k++) freqs.push(g.freqAt(g.plot.left + k));
      // Each band alone, faint; the selected one brighter.
      this.doc.bands.forEach((band, i) => {
        const c = designBiquad(band, EQ_SAMPLE_RATE);
        if (!c) return;
        ctx.strokeStyle = i === this.selected ? 'rgba(245,185,66,0.7)' : 'rgba(230,237,243,0.16)';
        ctx.lineWidth = 1;
        this.tracePath(ctx, g, freqs, (f) => sectionGainDb(c, f, EQ_SAMPLE_RATE));
        ctx.stroke();
      });
      // The whole cascade.
      const total = freqs.map((f) => cascadeGainDb(g.sections, f, EQ_SAMPLE_RATE));
      ctx.globalAlpha = this.doc.bypass ? 0.45 : 1;
      ctx.fillStyle = 'rgba(76,201,240,0.10)';
      this.tracePath(ctx, g, freqs, (f, k) => total[k]);
      ctx.lineTo(g.plot.right, g.y(0));
      ctx.lineTo(g.plot.left, g.y(0));
      ctx.closePath();
      ctx.fill();
      ctx.strokeStyle = CURVE_COLOUR;
      ctx.lineWidth = 2.5;
      if (this.doc.bypass) ctx.setLineDash([6, 5]);
      this.tracePath(ctx, g, freqs, (f, k) => total[k]);
      ctx.stroke();
      ctx.restore();
      this.markOffScale(ctx, g, freqs, total);

      this.drawHandles(ctx, g);
      if (this.doc.bypass) {
        ctx.fillStyle = SELECTED_COLOUR;
        ctx.font = '13px system-ui, sans-serif';
        ctx.textAlign = 'right';
        ctx.fillText('EQ bypassed: the effect plays it flat', g.plot.right - 6, g.plot.top + 16);
      }
    }

    // The plot shows at most +-36 dB: where the response goes beyond, its edge is marked red and the
    // note under the curve gives the extreme, so a cut-off peak is not taken for a flat top.
    markOffScale(ctx, g, freqs, total) {
      let high = 0, low = 0;
      ctx.strokeStyle = OFF_SCALE_COLOUR;
      ctx.lineWidth = 4;
      ctx.setLineDash([]);
      ctx.beginPath();
      total.forEach((db, k) => {
        if (db > g.range || db < -g.range) {
          const y = db > 0 ? g.plot.top + 2 : g.plot.bottom - 2;
          ctx.moveTo(g.x(freqs[k]) - 0.5, y);
          ctx.lineTo(g.x(freqs[k]) + 0.5, y);
        }
        if (db > total[high]) high = k;
        if (db < total[low]) low = k;
      });
      ctx.stroke();
      const beyond = [];
      if (total[high] > g.range) beyond.push(signedDb(total[high]) + ' near ' + hertzText(freqs[high]));
      if (total[low] < -g.range) {
        beyond.push((total[low] < -99.5 ? 'below -100 dB' : signedDb(total[low])) + ' near ' + hertzText(freqs[low]));
      }
      setText('eq-scale-note', beyond.length ? 'The response goes beyond the plot\'s \u00b1' + g.range + ' dB: it ' +
        'reaches ' + beyond.join(' and ') + '. The cut-off parts are marked red at the edge.' : '');
    }

    tracePath(ctx, g, freqs, dbOf) {
      ctx.beginPath();
      freqs.forEach((f, k) => {
        const y = g.y(Math.max(-4 * g.range, Math.min(4 * g.range, dbOf(f, k))));
        if (k === 0) ctx.moveTo(g.x(f), y); else ctx.lineTo(g.x(f), y);
      });
    }

    drawGrid(ctx, g) {
      ctx.font = '11px system-ui, sans-serif';
      ctx.fillStyle = '#8b98a5';
      ctx.lineWidth = 1;
      ctx.textAlign = 'center';
      for (const f of GRID_FREQS) {
        const x = Math.round(g.x(f)) + 0.5;
        ctx.strokeStyle = '#1f2731';
        ctx.beginPath(); ctx.moveTo(x, g.plot.top); ctx.lineTo(x, g.plot.bottom); ctx.stroke();
        ctx.fillText(frequencyLabel(f), x, g.plot.bottom + 16);
      }
      const step = g.range >= 24 ? 12 : 6;
      ctx.textAlign = 'right';
      for (let db = -g.range; db <= g.range; db += step) {
        const y = Math.round(g.y(db)) + 0.5;
        ctx.strokeStyle = db === 0 ? '#3a4656' : '#1f2731';
        ctx.beginPath(); ctx.moveTo(g.plot.left, y); ctx.lineTo(g.plot.right, y); ctx.stroke();
        ctx.fillText((db > 0 ? '+' : '') + db + ' dB', g.plot.left - 6, y + 4);
      }
    }

    drawHandles(ctx, g) {
      ctx.font = 'bold 10px system-ui, sans-serif';
      ctx.textAlign = 'center';
      this.doc.bands.forEach((band, i) => {
        if (band.type === 0) return;
        const x = g.x(band.freq_hz), y = g.y(this.handleDb(band));
        ctx.beginPath();
        ctx.arc(x, y, 8, 0, 2 * Math.PI);
        ctx.fillStyle = i === this.selected ? SELECTED_COLOUR : HANDLE_COLOUR;
        ctx.fill();
        ctx.fillStyle = '#0b0f14';
        ctx.fillText(String(i + 1), x, y + 3.5);
      });
    }

    handleAt(g, x, y) {
      let best = -1, bestDistance = 12;
      this.doc.bands.forEach((band, i) => {
        if (band.type === 0) return;
        const d = Math.hypot(g.x(band.freq_hz) - x, g.y(this.handleDb(band)) - y);
        if (d <= bestDistance) { best = i; bestDistance = d; }
      });
      return best;
    }

    bindCanvas() {
      const c = this.canvas;
      const point = (event) => {
        const r = c.getBoundingClientRect();
        return [event.clientX - r.left, event.clientY - r.top];
      };
      c.addEventListener('pointerdown', (event) => {
        const [x, y] = point(event);
        const i = this.handleAt(this.layout(), x, y);
        this.select(i);
        if (i >= 0) {
          this.drag = { band: i };
          c.setPointerCapture(event.pointerId);
        }
      });
      c.addEventListener('pointermove', (event) => {
        if (!this.drag) return;
        const g = this.layout();
        const [x, y] = point(event);
        const band = this.doc.bands[this.drag.band];
        band.freq_hz = roundFrequency(clamp(g.freqAt(x), LIMITS.freq_hz));
        if (GAIN_TYPES.has(band.type)) band.gain_db = Math.round(clamp(g.dbAt(y), LIMITS.gain_db) * 10) / 10;
        this.changed();
      });
      const stop = () => { this.drag = null; };
      c.addEventListener('pointerup', stop);
      c.addEventListener('pointercancel', stop);
      c.addEventListener('wheel', (event) => {
        if (this.selected < 0 || this.doc.bands[this.selected].type === 0) return;
        event.preventDefault();
        const band = this.doc.bands[this.selected];
        const factor = event.deltaY < 0 ? 1.1 : 1 / 1.1;
        band.q = Math.round(clamp(band.q * factor, LIMITS.q) * 100) / 100;
        this.changed();
      }, { passive: false });
      c.addEventListener('dblclick', (event) => {
        const g = this.layout();
        const [x, y] = point(event);
        if (this.handleAt(g, x, y) >= 0) return;
        const free = this.doc.bands.findIndex((band) => band.type === 0);
        if (free < 0) {
          showMessage('error', 'All 15 bands are in use: set one to Off first.');
          return;
        }
        const band = this.doc.bands[free];
        band.type = 1;
        band.freq_hz = roundFrequency(clamp(g.freqAt(x), LIMITS.freq_hz));
        band.gain_db = Math.round(clamp(g.dbAt(y), LIMITS.gain_db) * 10) / 10;
        band.q = 1;
        this.selected = free;
        this.changed();
      });
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Overview page

  // The binder's and the restart's own texts stay in the result's tooltip; these say in the page's
  // words what they add to its sentence.
  const BIND_DETAIL_WORDS = {
    'endpoint was already bound': 'It was there already.',
    'endpoint was already bound; refreshed the mode list':
      'It was there already; the endpoint\'s list of processing modes was written again.',
    'endpoint was not bound': 'It was not there before either.',
    'endpoint bound; its existing mode effect was moved into the composite chain because the legacy slot suppresses it':
      'The endpoint\'s own effect now runs beside it and goes back to its place on Unbind.',
    'endpoint unbound and its original mode effect restored': 'The endpoint\'s own effect is back in its place.',
  };
  // A stop request that the audio service does not take means that it no longer responds (on the
  // demo road: the stand-in's service process died); only starting it anew mends that.
  const AUDIO_SERVICE_STUCK = 'the Windows audio service is not responding: it did not take the request to stop. ' +
    'On the demo road, stop the road and run it again (bash scripts/demo.sh stop, then bash scripts/run.sh); ' +
    'on Windows, restart the computer.';
  const RESTART_FAILURE_WORDS = {
    'the service control manager could not be opened': 'the Windows service manager could not be reached.',
    'Audiosrv could not be opened (run the control service elevated)':
      'the control service may not restart Windows audio: run it as administrator.',
    'Audiosrv did not accept the stop request': AUDIO_SERVICE_STUCK,
    'Audiosrv did not stop in time': 'the Windows audio service did not stop within 10 seconds.',
    'Audiosrv did not restart': 'the Windows audio service did not start again.',
    'Audiosrv did not reach the running state': 'the Windows audio service did not come back within 10 seconds.',
  };
  const LEVEL_NOTE = 'The level stays at 0: nothing plays on this endpoint, or the system reports no level. ' +
    'Wine, which the demo road runs on, reports neither levels nor the programs playing.';
  const FILE_NOT_FOUND = -2147024894;  // 0x80070002: the endpoint has no FxProperties key
  // The binder's answer when it cannot open an endpoint's effect settings for writing, whatever the cause.
  const FX_KEY_NOT_OPENED = 'the endpoint FxProperties key could not be opened for writing (run the control ' +
    'service elevated)';
  // The page restarts Windows audio through the binding route, which needs an endpoint whose binding it
  // can restate; without one this is the way left.
  const START_AUDIO_ELSEWHERE = 'on the demo road, stop the road and run it again (bash scripts/demo.sh stop, ' +
    'then bash scripts/run.sh); on Windows, restart the Windows Audio service or the computer.';

  function noEffectSettings(binding) {
    return !binding.fx_key_present && Number(binding.error_code) === FILE_NOT_FOUND;
  }

  // At 48 kHz the effect runs the footstep engine at 44.1 kHz between two rate conversions, whose
  // linear interpolation softens the highest frequencies even where the engine adds nothing.
  const ENGINE_RATE_WORDS = {
    48000: 'at 44.1 kHz, between the effect\'s conversions from and to the endpoint\'s 48 kHz',
    44100: 'at 44.1 kHz, the endpoint\'s own rate',
  };
  const CONVERSION_SOFTENS = 'the conversion from 48 to 44.1 kHz and back softens the highest frequencies a little ' +
    '(about 1.6 dB at 6 to 10 kHz, 8.4 dB at 17 to 19 kHz)';

  function settingsWords(fs) {
    if (fs.bypass_all) return 'in pass-through';
    if (fs.bypass) return 'with enhancement off';
    return 'enhanced at ' + Math.round(Number(fs.enhance_strength) * 100) + ' %';
  }

  // Checklist lines, each [kind, parts], from the facts f of one status (overviewPage's facts()).
  function channelCheck(f) {
    return f.s.control_bridge_available ? ['ok', 'Control channel to the effect is open']
      : ['no', 'Control channel to the effect is not available'];
  }

  function bindingCheck(f) {
    if (!f.endpointId) return ['no', 'No playback endpoint in use'];
    if (!f.bindingKnown) {
      return ['maybe', ['Whether the effect is bound to ', f.here(), ' could not be read (' +
        codeText(f.binding.error_code) + ')']];
    }
    if (!f.bound) return ['no', ['Effect not bound to ', f.here(), ' (see Effect binding)']];
    const also = f.elsewhere.length ? [', and also to ', ...f.list(f.elsewhere)] : [];
    return ['ok', ['Effect bound to ', f.here(), ...also]];
  }

  // Which endpoint a loaded effect serves is not in the status: said only where one bound endpoint, or
  // this page's own unbinding, tells it.
  function engineCheck(f) {
    const e = f.engine;
    const process = ' (process ' + e.process_id + ')';
    if (f.engineDown) return ['no', 'Windows audio engine process (audiodg.exe) not running: no sound plays'];
    if (!f.engineKnown) {
      return ['maybe', (e.running === true ? 'Audio engine running' + process + ', but whether the effect is loaded ' +
        'in it' : 'Whether the Windows audio engine runs') + ' could not be checked (' + codeText(e.error_code) + ')'];
    }
    if (!f.loaded) return ['maybe', 'Audio engine running' + process + ' but the effect is not loaded'];
    const loaded = 'Effect loaded in the audio engine' + process;
    if (!f.bindingKnown) return ['maybe', loaded];
    if (f.bound && !f.elsewhere.length) return ['ok', loaded];
    if (f.bound) {
      return ['maybe', [loaded + ': the status does not say which of ', ...f.list([f.endpointId, ...f.elsewhere]),
        ' it serves']];
    }
    if (f.stillServes) {
      return ['maybe', [loaded + ' from before the unbinding: ', f.here(), ' plays through it until Windows audio ' +
        'restarts']];
    }
    if (f.elsewhere.length) return ['maybe', [loaded + '; the effect is bound to ', ...f.list(f.elsewhere)]];
    return ['maybe', loaded + ' from before the unbinding, until Windows audio restarts'];
  }

  function unprocessedCheck(f) {
    return [f.on ? 'no' : 'maybe', [f.here(), ' plays unprocessed: the footstep engine runs only inside the loaded ' +
      'effect of a bound endpoint']];
  }

  function passThroughChecks(f) {
    return f.fs.bypass_all ? [['maybe', 'Pass-through is on: the footstep engine is skipped for all audio']] : [];
  }

  // What the loaded effect reports of its last lock and of the settings it applied.
  function effectChecks(f) {
    const d = f.diag;
    const rate = ENGINE_RATE_WORDS[f.rate] || '(' + d.sample_rate + ' Hz)';
    const engine = f.mode === 2 ? (f.fs.bypass_all ? ['maybe', 'Footstep engine ready ' + rate +
      ', skipped while pass-through is on'] : ['ok', 'Footstep engine active ' + rate])
      : f.mode === 3 ? ['no', 'Footstep engine failed (error ' + d.last_algorithm_error + '): audio passes through']
        : d.lock_count > 0 ? ['no', ['Effect passes audio through without the footstep engine: ',
          ...engineProblem(f).cause]]
          : ['maybe', 'The effect has not processed audio yet'];
    const applied = Math.round(Number(d.applied_strength) * 100);
    const gain = d.processing_gain_valid ? ', measured gain ' + fixed(d.processing_gain_db, 1) + ' dB' : '';
    // Without the engine the effect takes the settings but raises nothing.
    const idle = f.mode !== 2 && !d.applied_bypass_all && !d.applied_bypass;
    return [engine, !d.applied_valid ? ['maybe', 'No settings applied by the effect yet']
      : idle ? ['maybe', 'Effect set to ' + applied + ' %, which it cannot apply without the footstep engine' + gain]
        : ['ok', 'Effect applied: ' + (d.applied_bypass_all ? 'pass-through' : d.applied_bypass ? 'enhancement off'
          : applied === 0 ? 'on at 0 %, no enhancement' : 'enhancing at ' + applied + ' %') + gain]];
  }

  // Why the effect's last lock runs without the footstep engine (cause: parts of a sentence), what
  // brings the engine in, and whether a restart of Windows audio (which locks the effect anew) can.
  function engineProblem(f) {
    const d = f.diag;
    const host = f.s.apo_host || {};
    const error = Number(d.last_algorithm_error);
    if (f.mode === 3) {
      return { cause: ['the engine failed (error ' + d.last_algorithm_error + ')'], restart: true,
        todo: 'Press Restart Windows audio to start it again.' };
    }
    if (!(d.lock_count > 0)) return { cause: ['the effect has not processed audio yet'], restart: false, todo: '' };
    if (host.algorithm_present === false) {
      const folder = String(host.apo_dll_path || '').replace(/[\\/][^\\/]*$/, '');
      return { cause: ['the engine library (nrx.dll) or its weights file (model_weights.bin) is missing beside the ' +
        'effect library', ...(folder ? [' in ', breakable('', folder)] : [])], restart: false,
      todo: 'Put both files there, then restart Windows audio (the button appears here once they are there).' };
    }
    if (!d.algorithm_requested && (!ENGINE_RATE_WORDS[f.rate] || Number(d.channels) !== 2)) {
      return { cause: ['the endpoint plays ' + d.sample_rate + ' Hz with ' + d.channels + ' channels, and the ' +
        'engine takes 44.1 or 48 kHz stereo only'], restart: false,
      todo: 'Set the endpoint\'s format to 48 kHz stereo in the Windows sound settings.' };
    }
    return { cause: [!d.algorithm_requested ? 'the engine library was not beside the effect library when Windows ' +
      'audio last started the effect' : error === 7 ? 'the engine library or its weights file could not be loaded ' +
      '(error 7)' : 'the engine refused to start (error ' + d.last_algorithm_error + ')'], restart: true,
    todo: 'Press Restart Windows audio to start the effect with the engine.' };
  }

  // After a restart that failed, its advice replaces the page's invitation to press Restart.
  function restartAdvice(f, invitation) {
    return f.restartFailure ? 'Restarting Windows audio failed (' + hex32(f.restartFailure.error) + '): ' +
      f.restartFailure.words : invitation;
  }

  // The engine process is gone; a restart is offered only where the page can send one.
  function engineDownAdvice(f) {
    if (f.restartable) return [restartAdvice(f, 'Press Restart Windows audio to start it again.')];
    if (!f.endpointId) {
      return ['The page restarts Windows audio by way of the playback endpoint in use, and Windows reports none. ' +
        'To start it again: ' + START_AUDIO_ELSEWHERE];
    }
    if (noEffectSettings(f.binding)) {
      return [f.here(), ' has no effect settings (FxProperties) in the registry, and the page restarts Windows audio ' +
        'by way of the playback endpoint in use: choose another Playback endpoint to restart it from there.'];
    }
    return ['Whether the effect is bound to ', f.here(), ' could not be read (' + hex32(f.binding.error_code) +
      '), and a restart restates that binding: the page offers it once the binding can be read again (it reads it ' +
      'every two seconds).'];
  }

  function processedChecks(f) {
    return [channelCheck(f), bindingCheck(f), engineCheck(f), ...passThroughChecks(f), ...effectChecks(f)];
  }

  function stateChecks(f) { return [channelCheck(f), bindingCheck(f), engineCheck(f)]; }

  function lastReadWords(f) { return f.lastAt ? ', at ' + clockText(new Date(f.lastAt)) : ''; }

  function valueOf(item, f) { return typeof item === 'function' ? item(f) : item; }

  function sentence(text) { return String(text).charAt(0).toUpperCase() + String(text).slice(1); }

  // The Overview's states, most pressing first. The first row whose test holds gives the headline
  // and its tone, the sentence under it, the one action offered there (restart or end-pass-through)
  // and the checklist; checks 'last' keeps the checklist last shown, marked as a past state. The
  // session and answer rows come before anything read from a status.
  const OVERVIEW_STATES = [
    { id: 'token-missing', when: (f) => f.session === 'missing', tone: 'bad', headline: SESSION_PROBLEMS.missing[0],
      detail: () => [SESSION_PROBLEMS.missing[1] + openPrintedAddress()], checks: () => [] },
    { id: 'token-refused', when: (f) => f.session === 'refused', tone: 'bad', headline: SESSION_PROBLEMS.refused[0],
      detail: () => [SESSION_PROBLEMS.refused[1] + openPrintedAddress()], checks: () => [] },
    { id: 'no-answer', when: (f) => f.answer === 'none', tone: 'bad', headline: NO_ANSWER,
      detail: (f) => [STILL_RUNNING + ' Its controls wait until it answers; the page asks every two seconds.' +
        (f.lastAt ? ' Below, marked "Last known": the last state it reported' + lastReadWords(f) + '.' : '')],
      checks: 'last' },
    { id: 'status-failed', when: (f) => f.answer === 'failed', tone: 'bad', headline: 'The status could not be read',
      detail: (f) => [sentence(f.error.message) + '. The page asks again every two seconds.' + (f.lastAt
        ? ' Below, marked "Last known": the last state it read' + lastReadWords(f) + '.' : '')],
      checks: 'last' },
    { id: 'engine-down', when: (f) => f.engineDown, tone: 'bad', headline: 'The Windows audio engine is not running',
      detail: (f) => ['Its process (audiodg.exe) has stopped, so no sound plays on any endpoint. ',
        ...engineDownAdvice(f)],
      action: (f) => (f.restartable ? 'restart' : null), checks: stateChecks },
    { id: 'engine-unknown', when: (f) => !f.engineKnown, tone: 'warn',
      headline: 'The audio engine could not be checked',
      detail: (f) => ['The service could not look into the Windows audio engine (' + hex32(f.engine.error_code) +
        '), so whether the effect is loaded there, and so whether ', f.here(), ' plays through it, is not known. The ' +
        'page checks again every two seconds.'],
      checks: stateChecks },
    { id: 'no-endpoint', when: (f) => !f.endpointId, tone: 'warn', headline: 'No playback endpoint',
      detail: () => ['Windows reports no active playback endpoint, so there is nothing to bind the effect to.'],
      checks: stateChecks },
    { id: 'binding-unknown', when: (f) => !f.bindingKnown, tone: 'warn',
      headline: 'The effect\'s binding could not be read',
      detail: (f) => (noEffectSettings(f.binding)
        ? [f.here(), ' has no effect settings (FxProperties) in the registry, so the effect cannot be bound to it. ' +
          'Choose another Playback endpoint.']
        : ['Whether the effect is in the effect chain of ', f.here(), ' could not be read (' +
          hex32(f.binding.error_code) + '), so the page claims nothing about what it plays. It reads the binding ' +
          'again every two seconds.']),
      checks: stateChecks },
    { id: 'unbound-loaded', when: (f) => !f.bound && f.loaded && (f.stillServes || !f.elsewhere.length), tone: 'warn',
      headline: 'Unbound, but the effect is still loaded',
      detail: (f) => (f.stillServes
        ? ['The effect is no longer in the effect chain of ', f.here(), ', but the audio engine keeps it loaded, so ',
          f.here(), ' keeps playing through it, ' + settingsWords(f.fs) + ', until Windows audio restarts.']
        : ['No playback endpoint\'s effect chain holds the effect, but the audio engine keeps it loaded from before, ' +
          'so the endpoint it was loaded for keeps playing through it until Windows audio restarts.']).concat(
        ' ' + restartAdvice(f, 'Press Restart Windows audio to take it out now.')),
      action: 'restart', checks: (f) => [...stateChecks(f), ...passThroughChecks(f)] },
    { id: 'bound-elsewhere', when: (f) => !f.bound && f.loaded, tone: (f) => (f.on ? 'warn' : 'off'),
      headline: (f) => (f.on ? 'Enhancement is on, but the effect is not bound here' : 'The effect is not bound here'),
      detail: (f) => ['The effect is in the effect chain of ', ...f.list(f.elsewhere), ', not of ', f.here(),
        '; the status does not say which endpoint the loaded effect serves. Choose ', ...f.list(f.elsewhere, ' or '),
        ' as Playback to follow it, or bind it here under Effect binding.'],
      checks: stateChecks },
    { id: 'unbound', when: (f) => !f.bound, tone: (f) => (f.on ? 'warn' : 'off'),
      headline: (f) => (!f.on ? 'Footstep enhancement is OFF' : f.listed && !f.elsewhere.length
        ? 'Enhancement is on, but the effect is bound nowhere' : 'Enhancement is on, but the effect is not bound here'),
      detail: (f) => [f.here(), ' plays unprocessed: the effect is not in its effect chain. Bind it under Effect ' +
        'binding'].concat(f.elsewhere.length ? [', or choose ', ...f.list(f.elsewhere, ' or '), ' as Playback'] : [],
        '.'),
      checks: (f) => [...stateChecks(f), unprocessedCheck(f)] },
    { id: 'bound-not-loaded', when: (f) => !f.loaded, tone: (f) => (f.on ? 'warn' : 'off'),
      headline: (f) => (f.on ? 'Enhancement is on, but the effect is not loaded' : 'Footstep enhancement is OFF'),
      detail: (f) => ['The effect is bound to ', f.here(), ', but the audio engine has not loaded it yet, so the ' +
        'sound plays unprocessed. ' + restartAdvice(f, 'Press Restart Windows audio to load it.')],
      action: 'restart', checks: (f) => [...stateChecks(f), unprocessedCheck(f)] },
    { id: 'bound-shared', when: (f) => f.elsewhere.length > 0, tone: 'warn',
      headline: 'The effect is bound to more than one endpoint',
      detail: (f) => ['It is in the effect chains of ', ...f.list([f.endpointId, ...f.elsewhere]), ' and loaded in ' +
        'the audio engine, but the status does not say which of them the loaded effect serves, so whether ', f.here(),
        ' plays through it is not known. Wherever it runs, it plays ' + settingsWords(f.fs) + '.'],
      action: (f) => (f.fs.bypass_all ? 'end-pass-through' : null), checks: processedChecks },
    { id: 'pass-through', when: (f) => f.fs.bypass_all === true, tone: 'warn',
      headline: 'Pass-through is on: audio plays untouched',
      detail: (f) => ['The footstep engine is skipped for all audio on ', f.here(), ' (set on the Advanced page). ' +
        'Enhance footsteps and Strength apply again when pass-through ends.'],
      action: 'end-pass-through', checks: processedChecks },
    { id: 'no-engine', when: (f) => f.mode !== 2, tone: (f) => (f.on ? 'warn' : 'off'),
      headline: (f) => (f.on ? 'Enhancement is on, but the footstep engine is not running'
        : 'Footstep enhancement is OFF'),
      detail: (f) => (({ cause, todo, restart }) => [sentence(cause[0]), ...cause.slice(1), todo
        ? ': audio passes through unchanged. ' + (restart ? restartAdvice(f, todo) : todo) : '.'])(engineProblem(f)),
      action: (f) => (engineProblem(f).restart ? 'restart' : null), checks: processedChecks },
    { id: 'bypass', when: (f) => f.fs.bypass === true, tone: 'off', headline: 'Footstep enhancement is OFF',
      detail: (f) => [f.here(), ' plays through the effect with enhancement off: ' + (f.rate === 48000
        ? 'the EQ still applies when it is on, and ' + CONVERSION_SOFTENS
        : 'only the EQ still applies, when it is on') + '. Switch Enhance footsteps on to raise footsteps.'],
      checks: processedChecks },
    { id: 'zero', when: (f) => f.percent === 0, tone: 'warn', headline: 'Footstep enhancement is ON at 0 %',
      detail: (f) => ['At 0 % the footstep engine raises nothing; the EQ, output trim and limiter still apply' +
        (f.rate === 48000 ? ', and ' + CONVERSION_SOFTENS : '') + '. Raise Strength to raise footsteps.'],
      checks: processedChecks },
    { id: 'enhancing', when: () => true, tone: 'on', headline: 'Footstep enhancement is ON',
      detail: (f) => ['Footsteps on ', f.here(), ' are raised at ' + f.percent + ' % strength.'],
      checks: processedChecks },
  ];

  // For a test that walks the table.
  window.PelwarkOverview = Object.freeze({ states: OVERVIEW_STATES.map((row) => row.id) });

  function overviewPage() {
    const footstepOn = $('footstep-on');
    const strength = $('strength');
    const volume = $('volume');
    const muteButton = $('mute');
    const renderSelect = $('render-endpoint');
    const captureSelect = $('capture-endpoint');
    const bindResult = $('bind-result');
    const endPassThrough = $('end-pass-through');
    const restartNow = $('restart-now');
    let status = null;
    let endpointNames = new Map();  // render endpoint id -> friendly name, from the last listing
    // The state waits for the first listing, answered or not: its sentences name the endpoint, and an
    // id shown first and its name a moment later would make the page jump.
    let endpointsAsked = false;
    let boundElsewhere = [];  // ids of the other render endpoints whose chain holds the effect
    let listed = false;  // the endpoints have been listed (boundElsewhere is known)
    // The last restart of Windows audio that failed, with its advice, while the audio engine process
    // is the one of then (pid 0: none ran).
    let restartFailure = null;
    // An endpoint this page unbound without a restart while the loaded effect served it, and the
    // audio engine process of then: it keeps playing through that effect until the process changes.
    let served = null;
    let levelNote = '';  // why the last volume or mute change did not take effect
    let silentReadings = 0;  // endpoint listings in a row whose peak was 0 for the chosen endpoint
    let levelEndpoint = '';

    [strength, volume].forEach(trackDragging);
    showSessionProblem = (kind) => showState({ session: kind });

    const footstepGuard = changeGuard();
    const volumeGuard = changeGuard();
    // Each control sends only its own value (see changeFootstep). After a change, successful or not,
    // the controls show the service's values again; a change that did not go through puts back the
    // last setting read at once, as the status may not be readable just now.
    const sendFootstep = (button, action, change, done) => footstepGuard.run(() => act(button, action, async () => {
      await changeFootstep(change);
      if (done) done();
      return true;
    })).then((sent) => {
      if (!sent && status) showFootstepControls(status.footstep || {});
      refreshStatus();
    });
    footstepOn.addEventListener('change', () => sendFootstep(null, 'Switching Enhance footsteps',
      { bypass: !footstepOn.checked }));
    strength.addEventListener('input', () => setText('strength-value', strength.value + ' %'));
    strength.addEventListener('change', () => sendFootstep(null, 'Changing Strength',
      { enhance_strength: Number(strength.value) / 100 }));
    endPassThrough.addEventListener('click', () => sendFootstep(endPassThrough, 'Ending pass-through',
      { bypass_all: false }, () => showMessage('ok', 'Pass-through ended.')));

    // A change that Windows refused stays noted beside the controls until the next one works.
    const changeLevel = (what, body) => {
      levelNote = '';
      return api('PUT', '/api/v1/render/' + what, body).catch((error) => {
        if (error.status !== 401) levelNote = 'The ' + what + ' change did not take effect: ' + error.message + '.';
        throw error;
      });
    };
    volume.addEventListener('input', () => setText('volume-value', volume.value + ' %'));
    volume.addEventListener('change', () => volumeGuard.run(() => act(null, 'Changing the volume',
      () => changeLevel('volume', { volume: Number(volume.value) / 100 }))).then(refreshStatus));
    muteButton.addEventListener('click', () => volumeGuard.run(() => act(muteButton, 'Changing mute', async () => {
      if (!status) throw new Error('the current state is not known yet');
      await changeLevel('mute', { muted: !(status.render && status.render.muted) });
    })).then(refreshStatus));

    const select = (direction, node) => act(null, 'Selecting the ' + direction + ' endpoint', async () => {
      await api('PUT', '/api/v1/devices/' + direction, { endpoint_id: node.value });
      if (direction === 'render') {
        levelNote = '';
        clearBindResult();
        showMessage('ok', 'Playback endpoint changed: the page now shows and controls this endpoint.');
      } else {
        showMessage('ok', 'Recording endpoint chosen. The footstep effect works on playback only, so this ' +
          'changes no sound; the service keeps the choice until it restarts.');
      }
      refreshDevices();
      refreshStatus();
    }).then(() => node.blur());
    renderSelect.addEventListener('change', () => select('render', renderSelect));
    captureSelect.addEventListener('change', () => select('capture', captureSelect));

    for (const [id, attach] of [['bind', true], ['unbind', false]]) {
      const button = $(id);
      button.addEventListener('click', () => bind(button,
        { attach: attach, restart: $('restart-audio').checked, restartOnly: false, endpointId: renderSelect.value }));
    }
    restartNow.addEventListener('click', () => bind(restartNow, { restart: true, restartOnly: true }));

    // Restarting alone goes through the binding route, which also sets the binding: it sends the
    // binding as it stands just now, never the page's last view of it, and nothing when that cannot
    // be read.
    async function bindingNow() {
      const binding = (await api('GET', '/api/v1/status')).apo_binding || {};
      if (!binding.endpoint_id) return { problem: 'no playback endpoint is in use, so nothing was sent' };
      if (noEffectSettings(binding)) {
        return { problem: isolatedText(endpointName(binding.endpoint_id)) + ' has no effect settings (FxProperties) ' +
          'in the registry, so it has no binding to restate and nothing was sent. Choose another Playback endpoint ' +
          'to restart Windows audio from there' };
      }
      if (Number(binding.error_code) !== 0) {
        return { problem: 'whether the effect is bound to ' + isolatedText(endpointName(binding.endpoint_id)) +
          ' could not be read (' + hex32(binding.error_code) + '). A restart restates the binding, so none was sent ' +
          'and nothing changed; try again in a moment' };
      }
      return { attach: binding.bound === true, endpointId: binding.endpoint_id };
    }

    // The binder blames elevation for any endpoint whose effect settings it cannot open; the status
    // tells the real cause ('' when it tells nothing more).
    async function bindFailureCause(error, endpointId, attach) {
      if (error.message !== FX_KEY_NOT_OPENED) return '';
      const s = await api('GET', '/api/v1/status').catch(() => null);
      const binding = (s && s.apo_binding) || {};
      if (!s || (endpointId && binding.endpoint_id !== endpointId)) return '';
      const name = isolatedText(endpointName(binding.endpoint_id));
      if (noEffectSettings(binding)) {
        return name + ' has no effect settings (FxProperties) in the registry, so the effect ' + (attach
          ? 'cannot be bound to it. Choose another Playback endpoint' : 'is not bound to it and nothing was changed');
      }
      if ((s.apo_host || {}).elevated === true) {
        return 'Windows did not let the control service change the effect settings of ' + name + ', although the ' +
          'service runs as administrator';
      }
      return '';
    }

    async function bind(button, how) {
      clearBindResult();
      bindResult.append(el('div', 'hint', how.restart
        ? 'Working: restarting the Windows audio service can take several seconds...' : 'Working...'));
      const label = button.textContent;
      if (how.restartOnly) button.textContent = 'Restarting...';
      const before = status;
      let attach = how.attach;
      let refusal = '';
      let failure = null;  // a binding refused, in the page's words and the service's
      const answer = await act(button, how.restartOnly ? 'Restarting Windows audio'
        : attach ? 'Binding the effect' : 'Unbinding the effect', async () => {
        let endpointId = how.endpointId;
        if (how.restartOnly) {
          const now = await bindingNow();
          if (now.problem) {
            refusal = now.problem;
            throw new Error(now.problem);
          }
          ({ attach, endpointId } = now);
        }
        const body = { attach: attach, restart_audio: how.restart };
        if (endpointId) body.endpoint_id = endpointId;
        try {
          return await api('POST', '/api/v1/render/apo', body);
        } catch (error) {
          const cause = await bindFailureCause(error, endpointId, attach);
          if (!cause) throw error;
          failure = { cause, raw: error.message };
          // Said in the result box, just under Bind and Unbind; a restart pressed at the top says it there too.
          if (how.restartOnly) throw new ApiError(cause, error.status);
          return undefined;
        }
      });
      button.textContent = label;
      clearBindResult();
      if (refusal) {
        bindResult.append(composed('ul', 'checks', composed('li', 'no', 'Windows audio was not restarted: ' +
          refusal + '.')));
      }
      if (failure) {
        const line = composed('li', 'no', (how.restartOnly ? 'Windows audio was not restarted'
          : attach ? 'Binding did not take' : 'Unbinding did not take') + ': ' + failure.cause + '.');
        line.title = failure.raw;
        bindResult.append(composed('ul', 'checks', line));
      }
      if (!answer) return;
      noteServed(before, answer, attach, how);
      showBindResult(answer, attach, how, before);
      refreshStatus();
      refreshDevices();
    }

    // Remembers an endpoint unbound without a restart while the loaded effect served it (it was the
    // one bound endpoint): it keeps playing through that effect until Windows audio restarts.
    function noteServed(before, r, attach, how) {
      if (r.audio_restarted) served = null;
      if (attach || how.restartOnly || r.bound || r.audio_restarted || !before) return;
      const binding = before.apo_binding || {};
      const others = boundElsewhere.filter((id) => id !== r.endpoint_id);
      if (binding.endpoint_id === r.endpoint_id && binding.bound === true && effectLoaded(before) && !others.length) {
        served = { id: r.endpoint_id, pid: before.audio_engine.process_id };
      }
    }

    function clearBindResult() {
      bindResult.replaceChildren();
      delete bindResult.dataset.endpoint;
    }

    // The page's own sentences; the service's texts stay in each line's tooltip for a report.
    function showBindResult(r, attach, how, before) {
      const list = el('ul', 'checks');
      const line = (kind, parts, raw) => {
        const item = composed('li', kind, parts);
        if (raw) item.title = raw;
        list.append(item);
      };
      const name = () => endpointLabel(r.endpoint_id);
      if (!how.restartOnly) {
        const parts = attach
          ? (r.bound ? ['Bound: the effect is in the effect chain of ', name(), '.']
            : ['Binding did not take: the effect is not in the effect chain of ', name(), '.'])
          : (r.bound ? ['Unbinding did not take: the effect is still in the effect chain of ', name(), '.']
            : ['Unbound: the effect is no longer in the effect chain of ', name(), '.']);
        const more = BIND_DETAIL_WORDS[r.detail];
        line(r.bound === attach ? 'ok' : 'no', more ? parts.concat(' ' + more) : parts, r.detail);
      }
      if (!how.restart) {
        line('maybe', 'Windows audio was not restarted: the change applies when Windows next rebuilds the ' +
          'endpoint\'s audio.');
      } else if (r.audio_restarted) {
        restartFailure = null;
        line('ok', 'Windows audio restarted.', r.audio_restart_detail);
        if (how.restartOnly) showMessage('ok', 'Windows audio restarted.');
      } else {
        const words = RESTART_FAILURE_WORDS[r.audio_restart_detail] ||
          (r.audio_restart_detail ? r.audio_restart_detail + '.' : 'no reason was given.');
        line('no', 'Restarting Windows audio failed (' + hex32(r.audio_restart_error) + '): ' + words,
          r.audio_restart_detail);
        restartFailure = { pid: Number(((before || {}).audio_engine || {}).process_id) || 0,
          error: r.audio_restart_error, words };
        if (how.restartOnly) {
          showMessage('error', 'Restarting Windows audio failed: ' + words, 'Restarting Windows audio');
        }
      }
      bindResult.append(composed('div', 'hint', ['Endpoint: ', name()]), list);
      bindResult.dataset.endpoint = r.endpoint_id || '';
    }

    function endpointName(id) { return endpointNames.get(id) || id; }

    // An endpoint named in a sentence; its id stays in the tooltip.
    function endpointLabel(id) {
      return id ? isolated(endpointName(id), id) : el('span', '', '(no render endpoint)');
    }

    function endpointList(ids, last) {
      const parts = [];
      ids.forEach((id, k) => {
        if (k) parts.push(k === ids.length - 1 ? last || ' and ' : ', ');
        parts.push(endpointLabel(id));
      });
      return parts;
    }

    // The binding card names the endpoint; its id stays in the tooltip.
    function showBindingEndpoint() {
      const id = status && status.apo_binding ? status.apo_binding.endpoint_id : '';
      const node = $('binding-endpoint');
      node.replaceChildren(endpointLabel(id));
      node.title = id || '';
    }

    function showFootstepControls(fs) {
      footstepOn.checked = !fs.bypass;
      if (!userIsOn(strength)) {
        strength.value = String(Math.round(Number(fs.enhance_strength) * 100));
        setText('strength-value', strength.value + ' %');
      }
    }

    function showStatus(s, requestedAt) {
      status = s;
      const fs = s.footstep || {};
      const binding = s.apo_binding || {};
      const render = s.render || {};

      footstepOn.disabled = false;
      strength.disabled = false;
      if (footstepGuard.fresh(requestedAt)) showFootstepControls(fs);
      // The switch keeps its setting under pass-through; it applies again when pass-through ends.
      const held = fs.bypass_all === true;
      footstepOn.parentElement.classList.toggle('held', held);
      footstepOn.parentElement.title = held ? 'Pass-through is on: this applies again when it ends' : '';
      const engine = s.audio_engine || {};
      if (served && (engine.process_id !== served.pid || !effectLoaded(s))) served = null;
      if (restartFailure && (Number(engine.process_id) || 0) !== restartFailure.pid) restartFailure = null;
      const f = facts(s);
      if (endpointsAsked) showState(f);

      const versions = s.versions || {};
      setText('version-app', versions.app || '-');
      setText('version-algorithm', versions.algorithm || '-');

      volume.disabled = !render.available;
      muteButton.disabled = !render.available;
      if (volumeGuard.fresh(requestedAt) && !userIsOn(volume)) {
        volume.value = String(Math.round(Number(render.volume) * 100));
        setText('volume-value', render.available ? volume.value + ' %' : '-');
      }
      muteButton.textContent = render.muted ? 'Unmute' : 'Mute';
      muteButton.classList.toggle('danger', !!render.muted);
      const volumeState = $('volume-state');
      volumeState.textContent = levelNote || (render.available ? (render.muted ? 'Muted' : '')
        : 'Volume not available (' + codeText(render.error_code) + ')');
      setClassState(volumeState, levelNote ? 'bad' : '');

      if (endpointsAsked) showBindingEndpoint();
      setText('binding-state', !binding.endpoint_id ? '-' : !f.bindingKnown
        ? 'not known: it could not be read (' + codeText(binding.error_code) + ')'
        : binding.bound ? 'bound' : 'not bound');
      const chain = $('binding-chain');
      chain.replaceChildren();
      // Our own effect by name; every entry keeps its class id in the tooltip.
      const ours = String((s.apo_host || {}).render_clsid || '').toUpperCase();
      for (const entry of binding.chain || []) {
        const tag = el('span', 'tag', ours && String(entry).toUpperCase() === ours ? 'Pelwark footstep effect' : entry);
        tag.title = entry;
        chain.append(tag);
      }
      if (!(binding.chain || []).length) chain.append(el('span', 'hint', f.bindingKnown ? 'empty' : 'not read'));
      // A binding result describes the endpoint it names, not the one in use since.
      if (bindResult.dataset.endpoint !== undefined && bindResult.dataset.endpoint !== (binding.endpoint_id || '')) {
        clearBindResult();
      }
    }

    // What one status tells, for the rows of OVERVIEW_STATES. The effect's diagnostics describe its
    // last lock and outlive it (see effectLoaded); which endpoint a loaded effect serves is not in
    // the status at all.
    function facts(s) {
      const fs = s.footstep || {};
      const diag = s.apo_diagnostics || {};
      const engine = s.audio_engine || {};
      const binding = s.apo_binding || {};
      const endpointId = binding.endpoint_id || '';
      const bound = binding.bound === true;
      const loaded = effectLoaded(s);
      const bindingKnown = endpointId !== '' && Number(binding.error_code) === 0;
      return {
        s, fs, diag, engine, binding, endpointId, bound, loaded,
        bindingKnown,
        // Restart goes through the binding route, which restates the binding of the endpoint in use.
        restartable: bindingKnown,
        restartFailure, listed,
        engineKnown: !Number(engine.error_code),
        engineDown: audioEngineDown(s),
        elsewhere: boundElsewhere.filter((id) => id !== endpointId),
        stillServes: !!served && served.id === endpointId && served.pid === engine.process_id && loaded && !bound,
        on: !fs.bypass && !fs.bypass_all,
        percent: Math.round(Number(fs.enhance_strength) * 100),
        mode: Number(diag.pipeline_mode),
        rate: Number(diag.sample_rate),
        here: () => endpointLabel(endpointId),
        list: endpointList,
      };
    }

    function showState(f) {
      const row = OVERVIEW_STATES.find((r) => r.when(f));
      const node = $('headline');
      node.textContent = valueOf(row.headline, f);
      node.dataset.state = row.id;
      setClassState(node, valueOf(row.tone, f));
      $('headline-detail').replaceChildren(composed('span', '', row.detail(f)));
      const action = valueOf(row.action, f);
      restartNow.hidden = action !== 'restart';
      endPassThrough.hidden = action !== 'end-pass-through';
      if (row.checks !== 'last') {
        $('health').replaceChildren(...row.checks(f).map(([kind, parts]) => composed('li', kind, parts)));
      } else if (!f.lastAt) {
        $('health').replaceChildren();  // nothing was read: no last state, and no lines waiting for one
      }
    }

    // Without an answer nothing on the page is current: the last state stays, marked, and says so.
    function showNoAnswer(error, readAt) {
      showState({ answer: error.status === 0 ? 'none' : 'failed', error: error, lastAt: readAt });
    }

    function fillEndpoints(node, list, selectedId) {
      if (userIsOn(node)) return;
      node.replaceChildren();
      if (!list.length) {
        const none = el('option', '', 'No active endpoint');
        none.value = '';
        node.append(none);
      }
      // Short marks keep a long name readable in the closed list; the tooltip says them in full.
      for (const ep of list) {
        const name = isolatedText(ep.name || ep.id);
        const marks = [ep.is_default ? 'default' : '', ep.apo_bound ? 'effect bound' : ''].filter(Boolean);
        const option = el('option', '', [name, ...marks].join(' \u00b7 '));
        option.value = ep.id;
        option.title = name + (ep.is_default ? ', the Windows default' : '') +
          (ep.apo_bound ? ', with the effect bound' : '');
        node.append(option);
      }
      node.value = selectedId || '';
      const chosen = node.selectedOptions[0];
      node.title = chosen && chosen.value ? chosen.title : '';
      node.disabled = !list.length || pageLocked();
      holdWhileGone(node);
    }

    function showDevices(d) {
      const render = d.render || [];
      const selected = d.selected_render_endpoint_id;
      endpointNames = new Map(render.map((ep) => [ep.id, ep.name || ep.id]));
      boundElsewhere = render.filter((ep) => ep.apo_bound && ep.id !== selected).map((ep) => ep.id);
      listed = true;
      showBindingEndpoint();
      if (status && !statusStale()) showState(facts(status));
      fillEndpoints(renderSelect, render, selected);
      fillEndpoints(captureSelect, d.capture || [], d.selected_capture_endpoint_id);
      const chosen = render.find((ep) => ep.id === selected);
      const sessions = $('sessions');
      sessions.replaceChildren();
      for (const name of (chosen && chosen.sessions) || []) sessions.append(el('span', 'tag', name));
      // Wine reports no sessions at all (see LEVEL_NOTE): none reported is all that is known.
      if (!sessions.children.length) sessions.append(el('span', 'hint', 'none reported'));
      const peak = chosen ? Math.max(0, Math.min(1, Number(chosen.peak) || 0)) : 0;
      $('peak').style.width = (peak * 100).toFixed(1) + '%';
      // One reading of 0 is a pause in the sound; a level that stays at 0 gets its explanation.
      silentReadings = chosen && peak === 0 && selected === levelEndpoint ? silentReadings + 1 : 0;
      levelEndpoint = selected;
      setText('level-note', silentReadings >= 2 ? LEVEL_NOTE : '');
      setText('devices-error', d.error_code ? 'Listing the endpoints failed: ' + codeText(d.error_code) : '');
    }

    const refreshStatus = watchStatus(showStatus, showNoAnswer);
    const refreshDevices = startPolling(async () => {
      if (!sessionToken || pageLocked()) return;
      try {
        const devices = await api('GET', '/api/v1/devices');
        endpointsAsked = true;
        showDevices(devices);
      } catch (error) {
        // No answer at all is the headline's news already.
        if (error.status > 0 && error.status !== 401) {
          setText('devices-error', 'Listing the endpoints failed: ' + error.message);
        }
        if (!endpointsAsked && status && !statusStale() && !pageLocked()) {
          showBindingEndpoint();
          showState(facts(status));
        }
        endpointsAsked = true;
      }
    }, 3000);
  }

  // ---------------------------------------------------------------------------------------------
  // Advanced page

  // Two lists of items (see eqItems, algorithmItems) hold the same values, to within the effect's
  // storage: the service writes numbers to 6 significant digits.
  function sameValue(a, b) {
    if (typeof a !== 'number' || typeof b !== 'number') return a === b;
    return Math.abs(a - b) <= 1e-5 * Math.max(Math.abs(a), Math.abs(b)) + 1e-6;
  }

  function sameItem(a, b) { return a.values.every((value, k) => sameValue(value, b.values[k])); }

  // What differs from one list of items to the other, as "Band 3: Off at 1000 Hz -> Peaking at ...";
  // only the items that pick (an index) allows, when given. A long list names the first four.
  function changesText(from, to, pick) {
    const changes = [];
    from.forEach((item, k) => {
      if (sameItem(item, to[k]) || (pick && !pick(k))) return;
      const full = item.text === to[k].text && item.fullText;
      changes.push(item.label + ': ' + (full ? item.fullText : item.text) + ' \u2192 ' + (full ? to[k].fullText
        : to[k].text));
    });
    if (changes.length <= 4) return changes.join('; ');
    return changes.slice(0, 4).join('; ') + ', and ' + (changes.length - 4) + ' more';
  }

  // An editor of the effect's settings (the EQ, the algorithm settings) follows the effect while it
  // holds no unapplied edits. base is what it last took from the effect or sent to it, shown its own
  // content just after: with edits, a change of the effect's settings since base is said (what
  // changed) instead of shown, and Apply says which of those changes it replaces.
  class Follower {
    // items: settings -> items; content: the editor's settings now; take: shows settings in the
    // editor (throws when it cannot); say: (dirty, what changed meanwhile) -> shows the editor's state.
    constructor(items, content, take, say) {
      Object.assign(this, { items, content, takeInto: take, say });
      this.base = null;
      this.shown = null;
      this.latest = null;
      this.settle = false;  // the next read shows what an Apply stored, rounded as the effect keeps it
    }

    same(a, b) {
      const other = this.items(b);
      return this.items(a).every((item, k) => sameItem(item, other[k]));
    }

    dirty() { return this.shown !== null && !this.same(this.content(), this.shown); }

    take(effect) {
      this.takeInto(effect);
      this.base = effect;
      this.latest = effect;
      this.shown = this.content();
      this.settle = false;
      this.update();
    }

    // A read of the effect's settings, asked for after the last Apply was done.
    seen(effect) {
      this.latest = effect;
      if (this.settle) {
        this.base = effect;
        this.settle = false;
      }
      if (this.base === null || (!this.dirty() && !this.same(effect, this.base))) {
        try {
          this.take(effect);
        } catch (error) {
          // Settings the editor cannot show stay out of it; reading them on request says why.
        }
      }
      this.update();
    }

    changedMeanwhile() {
      return this.base === null || this.latest === null ? '' : changesText(this.items(this.base),
        this.items(this.latest));
    }

    update() { this.say(this.dirty(), this.changedMeanwhile()); }

    // Sent, the effect's settings read just before: says which changes made elsewhere since base the
    // sending replaced ('' for none).
    applied(sent, before) {
      const base = this.items(this.base || before);
      const now = this.items(before);
      const replaced = changesText(now, this.items(sent), (k) => !sameItem(base[k], now[k]));
      this.base = sent;
      this.latest = sent;
      this.shown = this.content();
      this.settle = true;
      this.update();
      return replaced;
    }
  }

  const ALGORITHM_FIELDS = [
    // member, input id, digits shown
    ['output_trim_db', 'output-trim', 1],
    ['mask_time_alpha', 'mask-alpha', 2],
    ['limiter_ceiling_db', 'limiter-ceiling', 1],
  ];

  // The algorithm settings of a status or of the form, as the service's route takes them.
  function algorithmSettings(fs) {
    return {
      output_trim_db: Number(fs.output_trim_db), mask_time_alpha: Number(fs.mask_time_alpha),
      mask_frequency_smooth: Number(fs.mask_frequency_smooth) !== 0 ? 1 : 0,
      limiter_enabled: fs.limiter_enabled === true, limiter_ceiling_db: Number(fs.limiter_ceiling_db),
      stereo_link: Number(fs.stereo_link),
    };
  }

  function algorithmItems(a) {
    const onOff = (flag) => (flag ? 'on' : 'off');
    return [
      ['Output trim', fixed(a.output_trim_db, 1) + ' dB', a.output_trim_db],
      ['Mask smoothing in time', fixed(a.mask_time_alpha, 2), a.mask_time_alpha],
      ['Mask smoothing across frequency', onOff(a.mask_frequency_smooth), a.mask_frequency_smooth],
      ['Limiter', onOff(a.limiter_enabled), a.limiter_enabled],
      ['Limiter ceiling', fixed(a.limiter_ceiling_db, 1) + ' dB', a.limiter_ceiling_db],
      ['Stereo link', String(a.stereo_link), a.stereo_link],
    ].map(([label, text, value]) => ({ label, text, values: [value] }));
  }

  function advancedPage() {
    let status = null;

    // Algorithm settings
    const algorithmControls = ['output-trim', 'mask-alpha', 'mask-smooth', 'limiter-on', 'limiter-ceiling',
      'stereo-link'].map($);
    for (const [, id, digits] of ALGORITHM_FIELDS) {
      const input = $(id);
      trackDragging(input);
      input.addEventListener('input', () => setText(id + '-value', fixed(input.value, digits)));
    }
    const fillAlgorithmForm = (fs) => {
      for (const [member, id, digits] of ALGORITHM_FIELDS) {
        $(id).value = String(fs[member]);
        setText(id + '-value', fixed(fs[member], digits));
      }
      $('mask-smooth').checked = Number(fs.mask_frequency_smooth) !== 0;
      $('limiter-on').checked = fs.limiter_enabled === true;
      $('stereo-link').value = String(fs.stereo_link);
    };
    const algorithmForm = () => algorithmSettings({
      output_trim_db: $('output-trim').value, mask_time_alpha: $('mask-alpha').value,
      mask_frequency_smooth: $('mask-smooth').checked ? 1 : 0, limiter_enabled: $('limiter-on').checked,
      limiter_ceiling_db: $('limiter-ceiling').value, stereo_link: $('stereo-link').value,
    });
    const algorithm = new Follower(algorithmItems, algorithmForm, fillAlgorithmForm, (dirty, meanwhile) => {
      setText('algorithm-state', !dirty ? '' : 'Changes not yet applied to the effect.' + (meanwhile
        ? ' Meanwhile its settings were changed elsewhere: ' + meanwhile + '. Apply replaces them with the ' +
          'values above; Undo edits shows the effect\'s.' : ''));
    });
    for (const control of algorithmControls) {
      for (const type of ['input', 'change']) control.addEventListener(type, () => algorithm.update());
    }
    const algorithmGuard = changeGuard();
    $('algorithm-apply').addEventListener('click', (event) => algorithmGuard.run(() => act(event.target,
      'Applying the algorithm settings', async () => {
        const sent = algorithmForm();
        const before = algorithmSettings((await statusBeforeSending('algorithm settings')).footstep || {});
        await api('PUT', '/api/v1/render/effects/algorithm', sent);
        const replaced = algorithm.applied(sent, before);
        showMessage('ok', 'Algorithm settings sent to the effect.' + (replaced ? ' They replaced what was ' +
          'changed elsewhere meanwhile: ' + replaced + '.' : ''));
      })).then(refreshStatus));
    $('algorithm-reload').addEventListener('click', () => {
      if (status) algorithm.take(algorithmSettings(status.footstep || {}));
    });
    const bypassAll = $('bypass-all');
    const bypassAllGuard = changeGuard();
    // Sends only pass-through (see changeFootstep); one not sent shows the last setting read again.
    bypassAll.addEventListener('change', () => bypassAllGuard.run(() => act(null, 'Changing pass-through',
      () => changeFootstep({ bypass_all: bypassAll.checked }))).then((sent) => {
      if (!sent && status) bypassAll.checked = (status.footstep || {}).bypass_all === true;
      refreshStatus();
    }));

    // EQ
    const applyButton = $('eq-apply');
    let liveTimer = 0;
    const eqGuard = changeGuard();
    const applyEq = (button) => eqGuard.run(() => act(button, 'Applying the EQ', async () => {
      const sent = editor.document();
      const before = await readBeforeSending('/api/v1/render/effects/eq', 'EQ');
      await api('PUT', '/api/v1/render/effects/eq', sent);
      const replaced = eq.applied(sent, before);
      if (replaced) {
        showMessage('ok', 'EQ applied to the effect. It replaced what was changed elsewhere meanwhile: ' + replaced +
          '.');
      } else if (button) {
        showMessage('ok', 'EQ applied to the effect.');
      }
    }));
    // Every change of the editor's content, whether typed, dragged, Flat or a loaded preset, is one
    // change: with Apply while editing on it reaches the effect.
    const editorChanged = () => {
      eq.update();
      if ($('eq-live').checked) {
        window.clearTimeout(liveTimer);
        liveTimer = window.setTimeout(() => applyEq(null), 250);
      }
    };
    const editor = new EqEditor(editorChanged);
    const eq = new Follower(eqItems, () => editor.document(), (doc) => editor.setDocument(doc), (dirty, meanwhile) => {
      setText('eq-dirty', dirty ? 'Changes not yet applied to the effect' : '');
      setText('eq-meanwhile', dirty && meanwhile ? 'Meanwhile the effect\'s EQ was changed elsewhere: ' + meanwhile +
        '. Apply to effect replaces it with the EQ shown here; Read from effect shows it and drops your edits.' : '');
    });
    applyButton.addEventListener('click', () => applyEq(applyButton));
    const loadEqFromEffect = (button) => act(button, 'Reading the EQ', async () => {
      const doc = await api('GET', '/api/v1/render/effects/eq');
      try {
        eq.take(doc);
      } catch (error) {
        throw new Error('the EQ the service reports cannot be shown: ' + error.message);
      }
    });
    $('eq-read').addEventListener('click', (event) => loadEqFromEffect(event.target));
    $('eq-flat').addEventListener('click', () => {
      editor.flatten();
      editorChanged();
    });
    // The editor follows the effect's EQ (see Follower), read as often as the status.
    const followEq = async () => {
      if (!sessionToken || pageLocked() || serviceGone()) return;
      const requestedAt = performance.now();
      let doc;
      try {
        doc = await api('GET', '/api/v1/render/effects/eq');
      } catch (error) {
        return;  // the status read says what is wrong
      }
      if (eqGuard.fresh(requestedAt)) eq.seen(doc);
    };

    // Presets
    const presetList = $('preset-list');
    const presetName = $('preset-name');
    let presetNames = [];  // the names of the last listing, as stored
    // The listed preset that a name reaches: the same name, else one that differs only by letter
    // case or Unicode form, which the service would replace (or which would look the same twice).
    const presetFor = (name) => presetNames.find((n) => n === name) ||
      presetNames.find((n) => presetKey(n) === presetKey(name)) || '';
    const refreshPresets = (button) => act(button, 'Listing the presets', async () => {
      const answer = await api('GET', '/api/v1/eq/presets');
      const names = Array.isArray(answer.presets) ? answer.presets.filter((n) => typeof n === 'string') : [];
      names.sort((a, b) => a.localeCompare(b));
      presetNames = names;
      presetList.replaceChildren();
      for (const name of names) {
        // Two names that look the same (one with its accents as separate marks) are told apart.
        const twin = names.some((n) => n !== name && presetKey(n) === presetKey(name));
        const form = twin && name !== name.normalize('NFC') ? ' (accents as separate marks)' : '';
        const option = el('option', '', visibleName(name) + form);
        option.value = name;
        option.title = visibleName(name) + form;
        presetList.append(option);
      }
      setText('preset-count', names.length ? names.length + ' saved' : 'No presets saved yet');
      showPresetNameNote();
    });
    // The rule stands where the name is typed, with the bytes counted for the user, and says which
    // preset a Save would replace.
    const showPresetNameNote = () => {
      const name = presetName.value;
      const problem = name ? presetNameProblem(name) : '';
      const note = $('preset-name-note');
      const parts = [];
      if (problem) {
        parts.push('Not valid: ' + problem + '.');
      } else if (!name) {
        parts.push(PRESET_NAME_RULE);
      } else {
        const bytes = utf8Length(name);
        const wide = multiByteText(name);
        parts.push(bytes + ' of ' + PRESET_NAME_BYTES + ' bytes' + (wide ? ' (' + wide + ').' : '.'));
        const existing = presetFor(name);
        if (existing === name) {
          parts.push(' Save replaces the saved preset of this name.');
        } else if (existing && existing.normalize('NFC') === name.normalize('NFC')) {
          parts.push(' Save replaces the preset "', isolated(visibleName(existing)), '", the same name with its ' +
            'accents written another way: it keeps that form.');
        } else if (existing) {
          parts.push(' Save replaces the preset "', isolated(visibleName(existing)), '": names do not differ by ' +
            'letter case, so it keeps its name.');
        }
      }
      if (name && visibleName(name) !== name) {
        parts.push(' The name holds characters that show as nothing or as a plain space; the list shows it as "',
          isolated(visibleName(name)), '".');
      }
      note.replaceChildren(composed('span', '', parts));
      setClassState(note, problem ? 'bad' : '');
    };
    presetName.addEventListener('input', showPresetNameNote);
    showPresetNameNote();
    presetList.addEventListener('change', () => {
      presetName.value = presetList.value;
      showPresetNameNote();
    });
    presetList.addEventListener('dblclick', () => $('preset-load').click());
    // The preset a button acts on: the listed one the name reaches, else the name as typed.
    const namedPreset = () => {
      const name = presetName.value;
      const problem = presetNameProblem(name);
      if (problem) throw new Error(problem);
      return presetFor(name) || name;
    };
    $('preset-refresh').addEventListener('click', (event) => refreshPresets(event.target));
    $('preset-load').addEventListener('click', (event) => act(event.target, 'Loading the preset', async () => {
      const name = namedPreset();
      const file = 'the file of the preset "' + isolatedText(visibleName(name)) + '"';
      let doc;
      try {
        doc = await api('GET', presetPath(name));
      } catch (error) {
        // The service hands a preset file out as it is stored: an answer that is not JSON is the file's.
        if (error instanceof ApiError && error.status === 200) {
          throw new Error(file + ' does not hold a JSON object, so it was not written by Save');
        }
        throw error;
      }
      try {
        editor.setDocument(doc);
      } catch (error) {
        throw new Error(file + ' holds an EQ the effect cannot take: ' + error.message);
      }
      editorChanged();
      showMessage('ok', ['Preset "', isolated(visibleName(name)), $('eq-live').checked
        ? '" loaded and sent to the effect.' : '" loaded into the editor. Apply it to hear it.']);
    }));
    // A second click within three seconds confirms what the first one asked (a short question, so
    // the buttons keep their row; the tooltip says it in full).
    const confirming = (button, label, question, explained) => {
      let timer = 0;
      const reset = () => { timer = 0; button.textContent = label; button.title = ''; };
      return () => {
        if (timer) {
          window.clearTimeout(timer);
          reset();
          return true;
        }
        button.textContent = question;
        button.title = explained;
        timer = window.setTimeout(reset, 3000);
        return false;
      };
    };
    const saveButton = $('preset-save');
    const confirmReplace = confirming(saveButton, 'Save', 'Replace?',
      'Click again to replace the preset the note above names');
    saveButton.addEventListener('click', () => act(saveButton, 'Saving the preset', async () => {
      const typed = presetName.value;
      const name = namedPreset();
      // Saving under another spelling of a listed name replaces that preset: asked first.
      if (name !== typed && !confirmReplace()) return;
      await api('PUT', presetPath(name), editor.document());
      showMessage('ok', name === typed ? ['Preset "', isolated(visibleName(name)), '" saved.']
        : ['Preset "', isolated(visibleName(name)), '" replaced; it keeps its name.']);
      presetName.value = name;
      await refreshPresets(null);
    }));
    const deleteButton = $('preset-delete');
    const confirmDelete = confirming(deleteButton, 'Delete', 'Delete?', 'Click again to delete the preset');
    deleteButton.addEventListener('click', () => act(deleteButton, 'Deleting the preset', async () => {
      const name = namedPreset();
      if (!confirmDelete()) return;
      await api('DELETE', presetPath(name));
      showMessage('ok', ['Preset "', isolated(visibleName(name)), '" deleted.']);
      await refreshPresets(null);
    }));

    // Capture
    let lastReady = null;  // the last readiness answer
    let exportNote = '';  // what the last export request came to while no complete export is there
    let exportAsked = null;  // when this page last asked for an export, and whether pass-through was on
    // The length of a Start the effect has not taken yet. Arming takes seconds, and the effect ignores a
    // command that reaches it while it is being loaded: until its report gives this length, the
    // recorder still has the length it reports.
    let startPending = null;  // { seconds, atUnix }
    const EXPORT_REQUESTED = 'Export requested: waiting for the effect to write the files...';
    const captureCommand = (button, action) => act(button, 'Capture ' + action, async () => {
      const body = { action: action };
      if (action === 'start') body.seconds = captureLength($('capture-seconds').value);
      if (action === 'export') {
        // Whether pass-through is on now, not at the last poll: it decides what the files will hold.
        const now = await api('GET', '/api/v1/status');
        const d = now.apo_diagnostics || {};
        const passThrough = (now.footstep || {}).bypass_all === true || d.applied_bypass_all === true;
        // The length the recorder is armed with, when its report gives it (a stop reports none).
        const armed = [1, 2].includes(Number(d.capture_state)) ? Number(d.capture_seconds) : 0;
        exportAsked = { atUnix: Date.now() / 1000, passThrough, armed };
      }
      await api('POST', '/api/v1/debug/capture', body);
      if (action === 'export') {
        exportNote = EXPORT_REQUESTED;
        showReady({ ready: false, bytes: 0 });
        await waitForExport();
      } else if (action === 'start') {
        startPending = { seconds: body.seconds, atUnix: Date.now() / 1000 };
        showMessage('ok', 'Capture start sent for ' + body.seconds + ' s: the recorder line below says when the ' +
          'effect has taken it.');
      } else {
        startPending = null;
        showMessage('ok', 'Capture ' + action + ' sent; the effect acts on it within a second.');
      }
      refreshStatus();
    });
    for (const action of ['start', 'stop', 'export']) {
      const button = $('capture-' + action);
      button.addEventListener('click', () => captureCommand(button, action));
    }
    // An export stays on disk from run to run: its time tells whether it is the one just asked for,
    // and its age keeps counting while the page stays open.
    const renderReady = () => {
      const ready = lastReady;
      if (!ready) return;
      if (!ready.ready) {
        setText('capture-ready', exportNote || 'No complete export yet.');
        return;
      }
      const mb = (Number(ready.bytes) / 1048576).toFixed(1) + ' MB';
      const written = Number(ready.written_unix_seconds);
      const when = written > 0 ? 'written ' + whenText(written) + '.' : 'written at an unknown time.';
      // In pass-through the engine's capture points record nothing, so after earlier recording its
      // two files stop where pass-through began: the sizes then tell no one length.
      if (exportAsked && exportAsked.passThrough && written >= exportAsked.atUnix - 2) {
        const armed = exportAsked.armed > 0 ? 'up to the last ' + exportAsked.armed + ' s' : 'what the recorder kept';
        setText('capture-ready', 'Export ready: four WAV files, ' + mb + ', ' + when + ' Pass-through was on: the ' +
          'effect\'s two files hold ' + armed + ', the engine\'s two only what it processed before pass-through ' +
          'began, so they are shorter and end earlier.');
        return;
      }
      const seconds = exportSeconds(Number(ready.bytes));
      setText('capture-ready', 'Export ready: four WAV files' + (seconds > 0 ? ' of about ' + secondsText(seconds) +
        ' each' : '') + ' (' + mb + '), ' + when);
    };
    window.setInterval(renderReady, 5000);
    const showReady = (ready) => {
      lastReady = ready;
      if (ready.ready) exportNote = '';
      renderReady();
      $('capture-download').disabled = !ready.ready;
      return ready.ready;
    };
    const checkReady = () => api('GET', '/api/v1/debug/capture/ready').then(showReady);
    async function waitForExport() {
      const asked = performance.now();
      for (let attempt = 0; attempt < 30; attempt++) {
        if (await checkReady()) return;
        const s = await api('GET', '/api/v1/status');
        const d = s.apo_diagnostics || {};
        if (!effectLoaded(s)) {
          exportNote = 'Nothing was exported: the effect is not loaded in the audio engine.';
          break;
        }
        // The effect answers a command within about 200 ms: a failure reported after that is this
        // export's, even when the one before failed too.
        if (performance.now() - asked > 1500 && d.capture_reported && Number(d.capture_state) === 3 &&
            Number(d.capture_detail_code) === 1) {
          exportNote = 'Export failed: the effect wrote no files.';
          break;
        }
        await new Promise((resolve) => window.setTimeout(resolve, 500));
      }
      if (exportNote === EXPORT_REQUESTED) {
        exportNote = 'The effect has not written the export yet. Is audio playing through it? ' +
          'See the recorder state below, then press Check again.';
      }
      renderReady();
    }
    $('capture-check').addEventListener('click', (event) => act(event.target, 'Checking the export', checkReady));
    const downloadButton = $('capture-download');
    downloadButton.addEventListener('click', () => act(downloadButton, 'Downloading the capture', async () => {
      const response = await fetchWithToken('GET', '/api/v1/debug/capture/download');
      if (!response.ok) throw await errorFromResponse(response);
      const disposition = response.headers.get('Content-Disposition') || '';
      const match = /filename="([^"]+)"/.exec(disposition);
      const blob = await response.blob();
      const link = el('a');
      link.href = URL.createObjectURL(blob);
      link.download = match ? match[1] : 'pelwark-capture.zip';
      document.body.append(link);
      link.click();
      link.remove();
      window.setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }));

    // Status, diagnostics
    const refreshStatus = watchStatus((s, requestedAt) => {
      status = s;
      const fs = s.footstep || {};
      // Not while the user holds a slider or an open list of the form.
      if (algorithmGuard.fresh(requestedAt) && !algorithmControls.some(userIsOn)) {
        algorithm.seen(algorithmSettings(fs));
      }
      if (bypassAllGuard.fresh(requestedAt)) bypassAll.checked = fs.bypass_all === true;
      bypassAll.disabled = false;
      const d = s.apo_diagnostics || {};
      const loaded = effectLoaded(s);
      const state = $('capture-state');
      // Taken: armed with that length, or exported with it by an export asked after the start.
      const reported = d.capture_reported ? Number(d.capture_state) : -1;
      if (startPending && Number(d.capture_seconds) === startPending.seconds && (reported === 1 ||
          (reported === 2 && exportAsked && exportAsked.atUnix > startPending.atUnix))) {
        startPending = null;
      }
      state.textContent = (!d.capture_reported ? 'Recorder: no report from the effect yet.'
        : (loaded ? 'Recorder: ' : 'Recorder, when the effect last ran: ') + recorderText(d) + '.') +
        (startPending ? ' Start for ' + startPending.seconds + ' s sent, not taken yet: arming takes a few ' +
          'seconds, more for a long recording, and the effect ignores a command that reaches it while it is being ' +
          'loaded. If this stays, press Start again.' : '');
      state.title = d.capture_reported ? 'state ' + d.capture_state + ', ' + d.capture_seconds + ' s, detail code ' +
        d.capture_detail_code : '';
      setText('capture-advice', captureAdvice(s));
      setText('diag-note', loaded ? '' : !effectHasReported(d) ? 'The effect has not reported yet: no effect has ' +
        'been loaded since the control block was created, so the diagnostics below are still empty.'
        : 'The effect is not loaded in the audio engine now: its diagnostics below are from when it last ran.');
      if ($('diag-live').checked) showDiagnostics(s);
    });
    $('diag-live').addEventListener('change', () => { if (status) showDiagnostics(status); });

    if (sessionToken) {
      loadEqFromEffect(null).then(() => startPolling(followEq, 2000));
      refreshPresets(null);
      act(null, 'Checking the export', checkReady);
    }
  }

  // A successful export is always made at 48 kHz stereo with the engine at 44.1 kHz behind the rate
  // converter (the engine's capture points are fed nowhere else): the effect's two files take
  // 48000 x 2 x 4 bytes a second, the engine's two 44100 x 2 x 4, each after a 44-byte header. From
  // the four files' total size this gives their length, when all four hold the same stretch.
  const CAPTURE_FILE_HEADER_BYTES = 44;
  const CAPTURE_BYTES_PER_SECOND = 2 * (48000 + 44100) * 2 * 4;

  function exportSeconds(bytes) {
    return (bytes - 4 * CAPTURE_FILE_HEADER_BYTES) / CAPTURE_BYTES_PER_SECOND;
  }

  function secondsText(seconds) { return (seconds < 10 ? fixed(seconds, 1) : fixed(seconds, 0)) + ' s'; }

  // The recorder's length as typed: whole seconds, 1 to 300. The service would cut 2.5 to 2 without
  // a word, so a length it cannot take as typed is not sent.
  function captureLength(typed) {
    const seconds = Number(typed);
    if (typed.trim() === '' || !Number.isFinite(seconds)) {
      throw new Error('no length is typed: type it in whole seconds, 1 to 300. Nothing was sent');
    }
    if (!Number.isInteger(seconds)) {
      throw new Error(typed + ' s is not a whole number of seconds: the recorder takes whole seconds from 1 to ' +
        '300, so type ' + Math.min(300, Math.max(1, Math.round(seconds))) + ' or another. Nothing was sent');
    }
    if (seconds < 1 || seconds > 300) {
      throw new Error(typed + ' s is outside the recorder\'s 1 to 300 seconds. Nothing was sent');
    }
    return seconds;
  }

  // The recorder's report in words (state 0 stopped, 1 recording, 2 exported, 3 failed: detail 1
  // for an export, 0 for arming). Its seconds are the length it was armed with: it holds less when
  // it was armed more recently than that.
  function recorderText(d) {
    const seconds = Number(d.capture_seconds);
    switch (Number(d.capture_state)) {
      case 0: return 'stopped; what it recorded can still be exported';
      case 1: return 'recording; keeps at most the last ' + seconds + ' s';
      case 2: return 'exported what it held, at most the last ' + seconds + ' s';
      case 3: return Number(d.capture_detail_code) === 1 ? 'the last export failed'
        : 'recording could not start';
      default: return 'state ' + d.capture_state;
    }
  }

  // Why captures fail and what to do. The effect reports no reason, so the reason is read from what
  // the status shows: the engine's two capture points record only while the engine runs at 48 kHz.
  function captureAdvice(s) {
    const fs = s.footstep || {};
    const d = s.apo_diagnostics || {};
    if (audioEngineDown(s)) {
      return 'The Windows audio engine is not running, so nothing records or exports now: restart Windows ' +
        'audio on the Overview.';
    }
    if (!effectLoaded(s)) {
      return 'The effect is not loaded in the audio engine, so nothing records or exports now: bind it on the ' +
        'Overview and let audio play through it.';
    }
    if (!d.capture_reported || Number(d.capture_state) !== 3) return '';
    if (Number(d.capture_detail_code) !== 1) {
      return 'The recorder could not start: not enough memory, or a format it cannot record. Press Start to ' +
        'try again.';
    }
    if (fs.bypass_all || d.applied_bypass_all) {
      return 'Captures record the footstep engine\'s processing, and pass-through skips it. End pass-through ' +
        '(Pass audio through untouched, above), press Start, let audio play for a few seconds, then press Export.';
    }
    if (Number(d.sample_rate) !== 48000) {
      return 'The engine\'s capture points record only while the effect runs at 48 kHz; this endpoint runs at ' +
        d.sample_rate + ' Hz, so an export cannot succeed on it.';
    }
    if (Number(d.pipeline_mode) !== 2) {
      return 'The footstep engine is not running (the effect passes audio through without it), so its capture ' +
        'points stay empty: see the diagnostics below.';
    }
    return 'A capture point recorded nothing, or the files could not be written to the capture folder. Press ' +
      'Start, let audio play through the effect for a few seconds, then press Export again.';
  }

  // Names for the coded diagnostics values.
  const PROCESSING_MODES = ['unknown', 'no mode', 'default', 'raw', 'communications', 'speech', 'media',
    'movie', 'notification', 'other'];
  const FORMAT_TYPES = { 1: 'float', 2: 'PCM', 3: 'other' };
  const DECODE = {
    initialize_stage: { 1: 'started', 2: 'already initialised', 3: 'null data', 4: 'bad size',
      5: 'wrong class id', 6: 'success' },
    initialize_structure: { 0: 'unknown', 1: 'APOInitBaseStruct', 2: 'APOInitSystemEffects',
      3: 'APOInitSystemEffects2', 4: 'APOInitSystemEffects3' },
    initialize_processing_mode: PROCESSING_MODES,
    lock_stage: { 1: 'started', 2: 'base lock failed', 3: 'wrong connection count',
      4: 'input format read failed', 5: 'output format read failed', 6: 'formats differ',
      7: 'runtime configuration failed', 8: 'success', 9: 'input negotiation started',
      10: 'input format rejected', 11: 'input format accepted', 12: 'output negotiation started',
      13: 'output format rejected', 14: 'output format accepted', 15: 'input format suggested',
      16: 'output format suggested' },
    lock_input_format_type: FORMAT_TYPES,
    lock_output_format_type: FORMAT_TYPES,
    pipeline_mode: { 1: 'pass-through', 2: 'engine active', 3: 'engine failed' },
    capture_state: { 0: 'disarmed', 1: 'armed', 2: 'exported', 3: 'error' },
  };

  function decode(member, value) {
    const names = DECODE[member];
    const name = names && names[value];
    return name ? value + ' (' + name + ')' : String(value);
  }

  // Whether any effect has written into the control block: every counter of a fresh block is 0.
  function effectHasReported(d) {
    return ['initialize_attempt_count', 'format_negotiation_count', 'lock_attempt_count', 'total_processed_blocks']
      .some((member) => Number(d[member]) > 0) || d.capture_reported === true;
  }

  function diagnosticsValue(member, value) {
    if (Array.isArray(value)) return value.length ? value.join(', ') : '(empty)';
    if (typeof value === 'boolean') return yesNo(value);
    // Measured and set values to two decimals (the exact one in the tooltip and the document below).
    if (typeof value === 'number' && !Number.isInteger(value)) {
      return String(Number(fixed(value, 2))) + (/_db$/.test(member) ? ' dB' : '');
    }
    if (/_db$/.test(member) && typeof value === 'number') return value + ' dB';
    if (/_hresult$|error_code$|_error$/.test(member) && typeof value === 'number') return codeText(value);
    if (/_mode_mask$/.test(member)) {
      const names = PROCESSING_MODES.filter((n, bit) => (value >>> bit) & 1);
      return value + (names.length ? ' (' + names.join(', ') + ')' : '');
    }
    return decode(member, value);
  }

  // A diagnostics text that wraps only after a separator (\ / . - _ , }) or at a space: paths, ids
  // and member names break between their parts, never inside a word.
  function breakable(className, text) {
    const node = el('span', className);
    for (const piece of String(text).split(/(?<=[\\/._,}-])/)) {
      if (node.childNodes.length) node.append(el('wbr'));
      node.append(piece);
    }
    return node;
  }

  function showDiagnostics(s) {
    const groups = $('diag-groups');
    groups.replaceChildren();
    for (const [key, title] of [['apo_diagnostics', 'Effect diagnostics'], ['audio_engine', 'Audio engine process'],
      ['apo_binding', 'Endpoint binding'], ['apo_host', 'Effect installation'], ['render', 'Render volume'],
      ['footstep', 'Settings in the control block'], ['versions', 'Versions']]) {
      const section = el('section', key === 'apo_diagnostics' ? 'all' : '');
      const list = el('div', 'diag-list');
      for (const [member, value] of Object.entries(s[key] || {})) {
        const item = el('div');
        const shown = breakable('val', diagnosticsValue(member, value));
        if (typeof value === 'number' && !Number.isInteger(value)) shown.title = String(value);
        item.append(breakable('name', member), shown);
        list.append(item);
      }
      section.append(el('h3', '', title), list);
      groups.append(section);
    }
    setText('diag-raw', JSON.stringify(s, null, 2));
  }

  // ---------------------------------------------------------------------------------------------
  // Start-up

  applyStyleSheet();

  document.addEventListener('DOMContentLoaded', () => {
    const page = document.body.dataset.page;
    if (page === 'overview') overviewPage();
    else if (page === 'advanced') advancedPage();
  });
})();
