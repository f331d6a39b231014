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
        if (error.status !== 401) {
          levelNote = 'The ' + what + ' change did not take effect: ' + error.message + '.';
          error.shownBeside = true;  // the note under Volume says it
        }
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
          ' could not be read (' + errorText(binding.error_code) + '). A restart restates the binding, so none was ' +
          'sent and nothing changed; try again in a moment' };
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

    let resultsShown = 0;  // results put in the box so far: a result said late is said only in its own box

    function clearBindResult() {
      resultsShown++;
      bindResult.replaceChildren();
      delete bindResult.dataset.endpoint;
    }

    // The page's own sentences; the service's texts stay in each line's tooltip for a report.
    function showBindResult(r, attach, how, before) {
      const list = el('ul', 'checks');
      const item = (kind, parts, raw) => {
        const node = composed('li', kind, parts);
        if (raw) node.title = raw;
        return node;
      };
      const line = (kind, parts, raw) => list.append(item(kind, parts, raw));
      const name = () => endpointLabel(r.endpoint_id);
      let restarted = null;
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
        restarted = item('ok', 'Windows audio restarted.', r.audio_restart_detail);
      } else {
        const words = RESTART_FAILURE_WORDS[r.audio_restart_detail] ||
          (r.audio_restart_detail ? r.audio_restart_detail + '.' : 'no reason was given.');
        line('no', 'Restarting Windows audio failed (' + errorText(r.audio_restart_error) + '): ' + words,
          r.audio_restart_detail);
        restartFailure = { pid: Number(((before || {}).audio_engine || {}).process_id) || 0,
          error: r.audio_restart_error, words };
        if (how.restartOnly) {
          showMessage('error', 'Restarting Windows audio failed: ' + words, 'Restarting Windows audio');
        }
      }
      const endpoint = composed('div', 'hint', ['Endpoint: ', name()]);
      bindResult.dataset.endpoint = r.endpoint_id || '';
      // A restart is said only once a status read after it shows the audio engine running, and only
      // while later ones do, never under a headline that says it is not; said alone, it takes the box's
      // endpoint line with it.
      if (!restarted || !how.restartOnly) bindResult.append(endpoint, list);
      if (!restarted) return;
      const box = resultsShown;
      sayOnceSeen(engineRunning, () => {
        if (box !== resultsShown) return [];  // the box holds a later result
        list.append(restarted);
        if (!how.restartOnly) return [restarted];
        bindResult.append(endpoint, list);
        return [endpoint, list, showMessage('ok', 'Windows audio restarted.')];
      });
    }

    function engineRunning(s) { return !audioEngineDown(s); }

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
      // Put anew only when it changed: a link in it keeps the keyboard's focus between status reads.
      const detail = composed('span', '', row.detail(f));
      const shown = $('headline-detail');
      if (!shown.firstElementChild || shown.firstElementChild.outerHTML !== detail.outerHTML) {
        shown.replaceChildren(detail);
      }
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

