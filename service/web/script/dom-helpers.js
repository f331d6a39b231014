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

  // The effect is known not to be loaded (the service refuses an export then); with an error code the
  // service could not look into the audio engine, and an export is still sent.
  function effectKnownAbsent(s) {
    return !effectLoaded(s) && !Number((s.audio_engine || {}).error_code);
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

