  // ---------------------------------------------------------------------------------------------
  // Advanced page: the capture card (the recorder, its export and the zip download)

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
    if (effectKnownAbsent(s)) {
      return 'The effect is not loaded in the audio engine, so nothing records or exports now: bind it on the ' +
        'Overview and let audio play through it.';
    }
    if (!effectLoaded(s)) {
      return 'The service could not look into the Windows audio engine (' + codeText(s.audio_engine.error_code) +
        '), so it cannot tell whether the effect is loaded: an export works only if it is.';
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

  // An export on offer, told from another by when it was written and its size.
  function exportId(ready) { return ready.written_unix_seconds + ' ' + ready.bytes; }

  // Export replaces the export on offer only once the effect has written the new one: the service
  // refuses it while no effect is loaded to take it, and keeps the earlier export when it fails.
  function captureCard(page) {
    let lastReady = null;  // the last readiness answer
    let exportNote = '';  // what the last export request came to while the new export is not on offer
    let exportAsked = null;  // when this page last asked for an export, and whether pass-through was on
    let exporting = false;  // an export asked from this page is under way
    let effectIn = true;  // the last status read did not show the effect absent: Export may have one to write it
    // The length of a Start the effect has not taken yet. Arming takes seconds, and the effect ignores a
    // command that reaches it while it is being loaded: until its report gives this length, the
    // recorder still has the length it reports.
    let startPending = null;  // { seconds, atUnix }
    const EXPORT_REQUESTED = 'Export requested: waiting for the effect to write the files...';
    const captureCommand = (button, action) => act(button, 'Capture ' + action, async () => {
      const body = { action: action };
      let asking = null;  // the export asked for, once the service took it
      if (action === 'start') body.seconds = captureLength($('capture-seconds').value);
      if (action === 'export') {
        // Whether pass-through is on now, not at the last poll: it decides what the files will hold.
        const now = await api('GET', '/api/v1/status');
        const d = now.apo_diagnostics || {};
        const passThrough = (now.footstep || {}).bypass_all === true || d.applied_bypass_all === true;
        // The length the recorder is armed with, when its report gives it (a stop reports none).
        const armed = [1, 2].includes(Number(d.capture_state)) ? Number(d.capture_seconds) : 0;
        // The export on offer now, which stays when this one fails: the new one is told from it.
        const ready = await api('GET', '/api/v1/debug/capture/ready');
        const offered = ready.ready ? exportId(ready) : null;
        asking = { atUnix: Date.now() / 1000, passThrough, armed, offered };
      }
      await api('POST', '/api/v1/debug/capture', body);
      if (action === 'export') {
        exportAsked = asking;
        exportNote = EXPORT_REQUESTED;
        renderReady();
        await waitForExport();
      } else if (action === 'start') {
        startPending = { seconds: body.seconds, atUnix: Date.now() / 1000 };
        showMessage('ok', 'Capture start sent for ' + body.seconds + ' s: the recorder line below says when the ' +
          'effect has taken it.');
      } else {
        startPending = null;
        showMessage('ok', 'Capture ' + action + ' sent; the effect acts on it within a second.');
      }
      page.refreshStatus();
    });
    const exportButton = $('capture-export');
    // Export needs the effect loaded (the service refuses it otherwise); the advice line says why not.
    const showExportButton = () => {
      exportButton.title = effectIn ? '' : 'Export needs the effect loaded in the audio engine: the line below ' +
        'says why it is not';
      if (exporting || pageLocked() || exportButton.dataset.held === '1') return;
      exportButton.disabled = !effectIn;
    };
    for (const action of ['start', 'stop', 'export']) {
      const button = $('capture-' + action);
      button.addEventListener('click', () => {
        if (action === 'export') exporting = true;
        captureCommand(button, action).finally(() => {
          if (action !== 'export') return;
          exporting = false;
          showExportButton();
          if (lastReady) $('capture-download').disabled = !lastReady.ready;
        });
      });
    }
    // Whether an export on offer is the one this page last asked for (or no export was asked): not the
    // one that was on offer when it asked.
    const askedFor = (ready) => !exportAsked || !exportAsked.offered ||
      exportId(ready) !== exportAsked.offered;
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
      const seconds = exportSeconds(Number(ready.bytes));
      const files = 'four WAV files' + (seconds > 0 ? ' of about ' + secondsText(seconds) + ' each' : '') + ' (' + mb +
        '), ' + when;
      // What the last export came to, while the export on offer is still the one from before it.
      if (exportNote) {
        setText('capture-ready', exportNote + ' The export on offer is still the earlier one: ' + files);
        return;
      }
      // In pass-through the engine's capture points record nothing, so after earlier recording its
      // two files stop where pass-through began: the sizes then tell no one length.
      if (exportAsked && exportAsked.passThrough && askedFor(ready)) {
        const armed = exportAsked.armed > 0 ? 'up to the last ' + exportAsked.armed + ' s' : 'what the recorder kept';
        setText('capture-ready', 'Export ready: four WAV files, ' + mb + ', ' + when + ' Pass-through was on: the ' +
          'effect\'s two files hold ' + armed + ', the engine\'s two only what it processed before pass-through ' +
          'began, so they are shorter and end earlier.');
        return;
      }
      setText('capture-ready', 'Export ready: ' + files);
    };
    window.setInterval(renderReady, 5000);
    // Returns whether the export asked for is on offer. While it is under way the download waits: the
    // effect cannot replace a file the service holds open to send it.
    const showReady = (ready) => {
      lastReady = ready;
      const asked = ready.ready && askedFor(ready);
      if (asked) exportNote = '';
      renderReady();
      $('capture-download').disabled = !ready.ready || (exporting && !asked);
      return asked;
    };
    const checkReady = () => api('GET', '/api/v1/debug/capture/ready').then(showReady);
    async function waitForExport() {
      const asked = performance.now();
      for (let attempt = 0; attempt < 30; attempt++) {
        if (await checkReady()) return;
        const s = await api('GET', '/api/v1/status');
        const d = s.apo_diagnostics || {};
        if (effectKnownAbsent(s)) {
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

    return {
      showStatus(s) {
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
            'seconds, more for a long recording, and the effect ignores a command that reaches it while it is ' +
            'being loaded. If this stays, press Start again.' : '');
        state.title = d.capture_reported ? 'state ' + d.capture_state + ', ' + d.capture_seconds + ' s, detail ' +
          'code ' + d.capture_detail_code : '';
        setText('capture-advice', captureAdvice(s));
        effectIn = !effectKnownAbsent(s);
        showExportButton();
      },
      start() { act(null, 'Checking the export', checkReady); },
    };
  }
