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
    if (member === 'last_algorithm_error') return value + ' (' + engineErrorWords(value) + ')';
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


  // The diagnostics card: the status as the effect last reported it, live or held.
  function diagnosticsCard(page) {
    $('diag-live').addEventListener('change', () => { if (page.status) showDiagnostics(page.status); });
    return {
      showStatus(s) {
        setText('diag-note', effectLoaded(s) ? '' : !effectHasReported(s.apo_diagnostics || {})
          ? 'The effect has not reported yet: no effect has been loaded since the control block was created, so ' +
            'the diagnostics below are still empty.'
          : 'The effect is not loaded in the audio engine now: its diagnostics below are from when it last ran.');
        if ($('diag-live').checked) showDiagnostics(s);
      },
    };
  }
