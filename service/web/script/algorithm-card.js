  // ---------------------------------------------------------------------------------------------
  // Advanced page: the algorithm settings card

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

  // The form follows the effect's settings (see Follower); Apply sends all of it.
  function algorithmCard(page) {
    const controls = ['output-trim', 'mask-alpha', 'mask-smooth', 'limiter-on', 'limiter-ceiling',
      'stereo-link'].map($);
    for (const [, id, digits] of ALGORITHM_FIELDS) {
      const input = $(id);
      trackDragging(input);
      input.addEventListener('input', () => setText(id + '-value', fixed(input.value, digits)));
    }
    const fillForm = (fs) => {
      for (const [member, id, digits] of ALGORITHM_FIELDS) {
        $(id).value = String(fs[member]);
        setText(id + '-value', fixed(fs[member], digits));
      }
      $('mask-smooth').checked = Number(fs.mask_frequency_smooth) !== 0;
      $('limiter-on').checked = fs.limiter_enabled === true;
      $('stereo-link').value = String(fs.stereo_link);
    };
    const form = () => algorithmSettings({
      output_trim_db: $('output-trim').value, mask_time_alpha: $('mask-alpha').value,
      mask_frequency_smooth: $('mask-smooth').checked ? 1 : 0, limiter_enabled: $('limiter-on').checked,
      limiter_ceiling_db: $('limiter-ceiling').value, stereo_link: $('stereo-link').value,
    });
    const algorithm = new Follower(algorithmItems, form, fillForm, (dirty, meanwhile, replaced) => {
      setText('algorithm-state', [!dirty ? '' : 'Changes not yet applied to the effect.' + (meanwhile
        ? ' Meanwhile its settings were changed elsewhere: ' + meanwhile + '. Apply replaces them with the ' +
          'values above; Undo edits shows the effect\'s.' : ''),
      replaced ? 'Apply replaced what was changed elsewhere meanwhile: ' + replaced + '.' : ''].filter(Boolean)
        .join(' '));
    }, $('algorithm-apply').closest('.card'));
    for (const control of controls) {
      for (const type of ['input', 'change']) control.addEventListener(type, () => algorithm.update());
    }
    const guard = changeGuard();
    $('algorithm-apply').addEventListener('click', (event) => guard.run(() => act(event.target,
      'Applying the algorithm settings', async () => {
        const sent = form();
        const before = algorithmSettings((await statusBeforeSending('algorithm settings')).footstep || {});
        await api('PUT', '/api/v1/render/effects/algorithm', sent);
        algorithm.applied(sent, before);
        showMessage('ok', 'Algorithm settings sent to the effect.');
      })).then(page.refreshStatus));
    $('algorithm-reload').addEventListener('click', () => {
      if (page.status) algorithm.take(algorithmSettings(page.status.footstep || {}));
    });

    return {
      showStatus(s, requestedAt) {
        // Not while the user holds a slider or an open list of the form.
        if (guard.fresh(requestedAt) && !controls.some(userIsOn)) algorithm.seen(algorithmSettings(s.footstep || {}));
      },
    };
  }
