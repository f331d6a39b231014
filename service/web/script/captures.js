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

