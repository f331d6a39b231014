  // ---------------------------------------------------------------------------------------------
  // Advanced page: the EQ card (the editor, Apply, and the effect's EQ it follows)

  // Returns the editor and edited(), which every change of the editor's content goes through.
  function eqCard() {
    const applyButton = $('eq-apply');
    let liveTimer = 0;
    const guard = changeGuard();
    const applyEq = (button) => guard.run(() => act(button, 'Applying the EQ', async () => {
      const sent = editor.document();
      const before = await readBeforeSending('/api/v1/render/effects/eq', 'EQ');
      await api('PUT', '/api/v1/render/effects/eq', sent);
      eq.applied(sent, before);
      if (button) showMessage('ok', 'EQ applied to the effect.');
    }));
    // Every change of the editor's content, whether typed, dragged, Flat or a loaded preset, is one
    // change: with Apply while editing on it reaches the effect.
    const edited = () => {
      eq.update();
      if ($('eq-live').checked) {
        window.clearTimeout(liveTimer);
        liveTimer = window.setTimeout(() => applyEq(null), 250);
      }
    };
    const editor = new EqEditor(edited);
    const say = (dirty, meanwhile, replaced) => {
      setText('eq-dirty', dirty ? 'Changes not yet applied to the effect' : '');
      setText('eq-meanwhile', [dirty && meanwhile ? 'Meanwhile the effect\'s EQ was changed elsewhere: ' + meanwhile +
        '. Apply to effect replaces it with the EQ shown here; Read from effect shows it and drops your edits.' : '',
      replaced ? 'Apply to effect replaced what was changed elsewhere meanwhile: ' + replaced + '.' : '']
        .filter(Boolean).join(' '));
    };
    const eq = new Follower(eqItems, () => editor.document(), (doc) => editor.setDocument(doc), say,
      applyButton.closest('.card'));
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
      edited();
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
      if (guard.fresh(requestedAt)) eq.seen(doc);
    };

    return {
      editor,
      edited,
      start() { loadEqFromEffect(null).then(() => startPolling(followEq, 2000)); },
    };
  }
