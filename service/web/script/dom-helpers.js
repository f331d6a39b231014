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

  // What the Windows error codes that the service and the effect pass on mean, in words: those
  // their calls are known to give (registry, service manager, Core Audio, process snapshots, COM,
  // the audio engine's calls of the effect). Any other error of a Windows function is named by its
  // number, which Windows' documentation lists.
  const WINDOWS_ERROR_WORDS = {
    0x80004001: 'not implemented',
    0x80004002: 'interface not supported',
    0x80004003: 'invalid pointer',
    0x80004005: 'unspecified failure',
    0x8000FFFF: 'unexpected failure',
    0x80040154: 'class not registered',
    0x800401F0: 'COM not initialised',
    0x80070002: 'file not found',
    0x80070005: 'access denied',
    0x80070006: 'invalid handle',
    0x8007000E: 'out of memory',
    0x80070032: 'not supported',
    0x80070057: 'invalid argument',
    0x8007041D: 'the service did not respond in time',
    0x80070420: 'the service is already running',
    0x80070424: 'no such service',
    0x80070425: 'the service cannot take that request now',
    0x80070426: 'the service is not running',
    0x80070490: 'not found',
    0x8007065E: 'data of this type is not supported',
    0x8007070C: 'invalid data type',
    0x887D0001: 'the effect is initialised already',
    0x887D0002: 'the effect is not initialised',
    0x887D0003: 'format not supported',
    0x887D0004: 'wrong effect class id',
    0x887D0005: 'buffers overlap',
    0x887D0006: 'the effect is not locked',
    0x887D0007: 'wrong number of connections',
    0x887D0008: 'invalid largest block size',
    0x887D0009: 'invalid connection format',
    0x887D000A: 'the effect is locked',
    0x88890004: 'the endpoint is gone or has changed',
  };

  function windowsErrorWords(value) {
    const code = Number(value) >>> 0;
    if (WINDOWS_ERROR_WORDS[code]) return WINDOWS_ERROR_WORDS[code];
    return code >>> 16 === 0x8007 ? 'Windows error ' + (code & 0xFFFF) : 'a code this page has no words for';
  }

  // An error code for a sentence: hexadecimal with its meaning, "0x80070005, access denied".
  function errorText(value) { return hex32(value) + ', ' + windowsErrorWords(value); }

  function codeText(value) {
    return Number(value) === 0 ? '0 (ok)' : String(value) + ' (' + errorText(value) + ')';
  }

  // The effect's own status codes for its footstep engine (last_algorithm_error), in words.
  const ENGINE_ERROR_WORDS = {
    0: 'ok',
    1: 'a value the engine does not take',
    3: 'a stream format the engine does not run',
    4: 'rejected',  // with this engine: its weights file
    5: 'out of memory',
    6: 'no engine instance',
    7: 'the engine library or its weights file could not be loaded',
    8: 'an unexpected failure in the engine',
  };

  function engineErrorWords(code) { return ENGINE_ERROR_WORDS[Number(code)] || 'a code this page has no words for'; }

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

