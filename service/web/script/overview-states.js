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
      detail: (f) => ['The service could not look into the Windows audio engine (' + errorText(f.engine.error_code) +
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
          errorText(f.binding.error_code) + '), so the page claims nothing about what it plays. It reads the binding ' +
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
      detail: (f) => ['Footsteps on ', f.here(), ' are raised at ' + f.percent + ' % strength; ',
        helpLink('what-is-raised', 'what counts as a footstep'), ' is up to the weights file (the reference file: ' +
        'all from about 150 Hz to 5 kHz).'],
      checks: processedChecks },
  ];

  // For tests that walk the table and look for each headline in Help.
  window.PelwarkOverview = Object.freeze({ states: OVERVIEW_STATES.map((row) => row.id),
    headlines: OVERVIEW_STATES.map((row) => row.headline) });

