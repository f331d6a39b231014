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
      : f.mode === 3 ? ['no', 'Footstep engine failed (' + engineError(d.last_algorithm_error) + '): audio passes ' +
        'through']
        : d.lock_count > 0 ? ['no', ['Effect passes audio through without the footstep engine: ',
          ...engineProblem(f).cause]]
          : ['maybe', 'The effect has not processed audio yet'];
    const applied = Math.round(Number(d.applied_strength) * 100);
    const gain = d.processing_gain_valid ? ', measured gain ' + fixed(d.processing_gain_db, 1) + ' dB' : '';
    // Without the engine the effect takes the settings but raises nothing.
    const idle = f.mode !== 2 && !d.applied_bypass_all && !d.applied_bypass;
    return [engine, ...nextStartChecks(f), !d.applied_valid ? ['maybe', 'No settings applied by the effect yet']
      : idle ? ['maybe', 'Effect set to ' + applied + ' %, which it cannot apply without the footstep engine' + gain]
        : ['ok', 'Effect applied: ' + (d.applied_bypass_all ? 'pass-through' : d.applied_bypass ? 'enhancement off'
          : applied === 0 ? 'on at 0 %, no enhancement' : 'enhancing at ' + applied + ' %') + gain]];
  }

  function engineError(code) { return 'error ' + code + ': ' + engineErrorWords(code); }

  // The effect loads the engine library and reads its weights file anew each time Windows audio
  // starts it; the host probe says which of the two lies beside the effect library now.
  function engineFiles(f) {
    const host = f.s.apo_host || {};
    const folder = String(host.apo_dll_path || '').replace(/[\\/][^\\/]*$/, '');
    const where = folder ? [' in ', breakable('', folder)] : [];
    if (host.algorithm_present !== false) return { missing: null, where };
    const library = host.engine_library_present;
    const weights = host.weights_file_present;
    // A status without the two files' own flags tells only that one of them is missing.
    const missing = library === true && weights === false ? 'weights'
      : library === false && weights === true ? 'library' : library === false && weights === false ? 'both' : 'either';
    return { missing, where };
  }

  const MISSING_FILE_WORDS = {
    weights: ['the engine\'s weights file (model_weights.bin) is missing', 'Put a weights file there (the ' +
      'reference file that scripts/run.sh writes, or a trained file in the same format), then restart Windows audio ' +
      '(the button appears here once the file is there).'],
    library: ['the engine library (nrx.dll) is missing', 'Put it there (it comes with the effect library), then ' +
      'restart Windows audio (the button appears here once it is there).'],
    both: ['the engine library (nrx.dll) and its weights file (model_weights.bin) are missing', 'Put both files ' +
      'there, then restart Windows audio (the button appears here once they are there).'],
    either: ['the engine library (nrx.dll) or its weights file (model_weights.bin) is missing', 'Put both files ' +
      'there, then restart Windows audio (the button appears here once they are there).'],
  };

  // Why the effect's last lock runs without the footstep engine (cause: parts of a sentence), what
  // brings the engine in, and whether a restart of Windows audio (which locks the effect anew) can.
  function engineProblem(f) {
    const d = f.diag;
    const error = Number(d.last_algorithm_error);
    if (f.mode === 3) {
      return { cause: ['the engine failed (' + engineError(d.last_algorithm_error) + ')'], restart: true,
        todo: 'Press Restart Windows audio to start it again.' };
    }
    if (!(d.lock_count > 0)) return { cause: ['the effect has not processed audio yet'], restart: false, todo: '' };
    const files = engineFiles(f);
    if (files.missing) {
      const [cause, todo] = MISSING_FILE_WORDS[files.missing];
      return { cause: [cause + ' beside the effect library', ...files.where], restart: false, todo };
    }
    if (!d.algorithm_requested && (!ENGINE_RATE_WORDS[f.rate] || Number(d.channels) !== 2)) {
      return { cause: ['the endpoint plays ' + d.sample_rate + ' Hz with ' + d.channels + ' channels, and the ' +
        'engine takes 44.1 or 48 kHz stereo only'], restart: false,
      todo: 'Set the endpoint\'s format to 48 kHz stereo in the Windows sound settings.' };
    }
    // A weights file the engine refuses is refused again at every start: a restart helps only once
    // another file is in its place.
    if (d.algorithm_requested && error === 4) {
      return { cause: ['the engine refused its weights file, model_weights.bin', ...files.where, ', as not one it ' +
        'can use (' + engineError(error) + ')'], restart: true,
      todo: 'Put a valid weights file in its place: the reference file that scripts/run.sh writes, or a trained ' +
        'file in the same format. Then press Restart Windows audio; with the same file, a restart fails the same ' +
        'way.' };
    }
    return { cause: [!d.algorithm_requested ? 'the engine library was not beside the effect library when Windows ' +
      'audio last started the effect' : error === 7 ? 'the engine could not be loaded when Windows audio last ' +
      'started the effect (' + engineError(error) + '); both files are there now'
      : 'the engine did not start (' + engineError(error) + ')'], restart: true,
    todo: 'Press Restart Windows audio to start the effect with the engine.' };
  }

  // The engine runs from what the effect read when it started: an engine file gone since then is
  // missed only at the next start.
  function nextStartChecks(f) {
    if (f.mode !== 2) return [];
    const files = engineFiles(f);
    if (!files.missing) return [];
    return [['maybe', ['The next restart of Windows audio starts the effect without the footstep engine: ' +
      MISSING_FILE_WORDS[files.missing][0] + ' beside the effect library', ...files.where, ', and the effect ' +
      'reads both files each time it starts']]];
  }

  // After a restart that failed, its advice replaces the page's invitation to press Restart.
  function restartAdvice(f, invitation) {
    return f.restartFailure ? 'Restarting Windows audio failed (' + errorText(f.restartFailure.error) + '): ' +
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
    return ['Whether the effect is bound to ', f.here(), ' could not be read (' + errorText(f.binding.error_code) +
      '), and a restart restates that binding: the page offers it once the binding can be read again (it reads it ' +
      'every two seconds).'];
  }

  function processedChecks(f) {
    return [channelCheck(f), bindingCheck(f), engineCheck(f), ...passThroughChecks(f), ...effectChecks(f)];
  }

  function stateChecks(f) { return [channelCheck(f), bindingCheck(f), engineCheck(f)]; }

  function lastReadWords(f) { return f.lastAt ? ', at ' + clockText(new Date(f.lastAt)) : ''; }

  function valueOf(item, f) { return typeof item === 'function' ? item(f) : item; }

  // A link to a part of the Help page, inside a sentence.
  function helpLink(part, text) {
    const link = el('a', '', text);
    link.href = '/help.html#' + part;
    return link;
  }

  function sentence(text) { return String(text).charAt(0).toUpperCase() + String(text).slice(1); }

