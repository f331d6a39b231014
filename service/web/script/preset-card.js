  // ---------------------------------------------------------------------------------------------
  // Advanced page: the presets card (the preset files the service keeps)

  // eq: the EQ card, whose editor a preset is loaded into and saved from.
  function presetCard(eq) {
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
    // The list shows what the service held when it was read: a preset that another client deleted
    // meanwhile fails as "no such preset", and then the list is read again (with the note on the name).
    const presetAction = (button, action, work) => act(button, action, async () => {
      try {
        return await work();
      } catch (error) {
        if (error instanceof ApiError && error.status === 404) await refreshPresets(null);
        throw error;
      }
    });
    // So too when the page is seen again: another client may have saved or deleted presets meanwhile.
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden && sessionToken && !pageLocked() && !serviceGone()) refreshPresets(null);
    });
    $('preset-load').addEventListener('click', (event) => presetAction(event.target, 'Loading the preset', async () => {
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
        eq.editor.setDocument(doc);
      } catch (error) {
        throw new Error(file + ' holds an EQ the effect cannot take: ' + error.message);
      }
      eq.edited();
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
      await api('PUT', presetPath(name), eq.editor.document());
      showMessage('ok', name === typed ? ['Preset "', isolated(visibleName(name)), '" saved.']
        : ['Preset "', isolated(visibleName(name)), '" replaced; it keeps its name.']);
      presetName.value = name;
      await refreshPresets(null);
    }));
    const deleteButton = $('preset-delete');
    const confirmDelete = confirming(deleteButton, 'Delete', 'Delete?', 'Click again to delete the preset');
    deleteButton.addEventListener('click', () => presetAction(deleteButton, 'Deleting the preset', async () => {
      const name = namedPreset();
      if (!confirmDelete()) return;
      await api('DELETE', presetPath(name));
      showMessage('ok', ['Preset "', isolated(visibleName(name)), '" deleted.']);
      await refreshPresets(null);
    }));

    return {
      start() { refreshPresets(null); },
    };
  }
