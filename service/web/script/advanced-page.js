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

