  // ---------------------------------------------------------------------------------------------
  // Advanced page: its cards, each in the part named after it, and the status they all show

  // The pass-through switch sends only pass-through (see changeFootstep); one not sent shows the
  // last setting read again.
  function passThroughSwitch(page) {
    const bypassAll = $('bypass-all');
    const guard = changeGuard();
    bypassAll.addEventListener('change', () => guard.run(() => act(null, 'Changing pass-through',
      () => changeFootstep({ bypass_all: bypassAll.checked }))).then((sent) => {
      if (!sent && page.status) bypassAll.checked = (page.status.footstep || {}).bypass_all === true;
      page.refreshStatus();
    }));
    return {
      showStatus(s, requestedAt) {
        if (guard.fresh(requestedAt)) bypassAll.checked = (s.footstep || {}).bypass_all === true;
        bypassAll.disabled = false;
      },
    };
  }

  function advancedPage() {
    // What the cards share: the last status read, and a way to ask for the next one soon.
    let refreshStatus = () => {};
    const page = { status: null, refreshStatus: () => refreshStatus() };
    const eq = eqCard();
    const cards = [algorithmCard(page), passThroughSwitch(page), eq, presetCard(eq), captureCard(page),
      diagnosticsCard(page)];
    refreshStatus = watchStatus((s, requestedAt) => {
      page.status = s;
      for (const card of cards) {
        if (card.showStatus) card.showStatus(s, requestedAt);
      }
    });
    if (sessionToken) {
      for (const card of cards) {
        if (card.start) card.start();
      }
    }
  }
