  // ---------------------------------------------------------------------------------------------
  // Messages

  // Messages stand in the page's flow under the control the user last worked (its row or field),
  // so they never cover a card and appear where the user looks; without such a control they stay
  // where the last ones were, at first above the cards.
  let lastControl = null;
  for (const type of ['pointerdown', 'focusin']) {
    document.addEventListener(type, (event) => {
      const control = event.target instanceof Element &&
        event.target.closest('main button, main input, main select, main label, main canvas');
      if (control && !control.closest('#messages')) lastControl = control;
    }, true);
  }

  function messageSpot(control) {
    if (!control || !control.isConnected || !control.closest('.card')) return null;
    return control.closest('.row, .field, .hero-actions, .hero, .table-scroll, canvas, select[size]') || control;
  }

  function messageBox() {
    const box = $('messages');
    const spot = messageSpot(lastControl);
    if (box && spot && box.previousElementSibling !== spot) {
      box.replaceChildren();  // what was said under another control is not about this one
      spot.after(box);
    }
    return box;
  }

  // A message says the latest about its control: it replaces what the same control (topic) said
  // before and any message of the same words, so nothing stands twice and no old failure stays
  // above a later outcome.
  function showMessage(kind, text, topic) {
    const box = messageBox();
    if (!box) return;
    const item = el('div', 'msg ' + kind);
    item.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    item.append(composed('span', '', text));
    if (topic) item.dataset.topic = topic;
    for (const old of [...box.children]) {
      if ((topic && old.dataset.topic === topic) || old.firstChild.textContent === item.firstChild.textContent) {
        old.remove();
      }
    }
    const close = el('button', '', '\u00d7');
    close.title = 'Dismiss';
    close.addEventListener('click', () => item.remove());
    item.append(close);
    box.prepend(item);
    while (box.children.length > 4) box.lastElementChild.remove();
    if (kind === 'ok') window.setTimeout(() => item.remove(), 4000);
    return item;
  }

  // What the status must bear out for a message (or a result line) to stay: node -> { holds, since }.
  const heldByStatus = new Map();

  // Keeps node on the page only while each status read asked for from now on bears it out (holds(s)).
  function keepWhile(node, holds) {
    if (node) heldByStatus.set(node, { holds, since: performance.now() });
  }

  // Things to say once a status read asked for from now on bears them out: { holds, since, say }.
  const awaitingStatus = [];

  // Calls say() at the first status read asked for from now on, if it bears out holds(s): a read asked
  // for earlier still shows the state from before, and what is said must not stand under it. What
  // say() returns (nodes) is then kept while later reads bear it out.
  function sayOnceSeen(holds, say) {
    awaitingStatus.push({ holds, since: performance.now(), say });
  }

  // Every status read passes here (see watchStatus), with the time it was asked for, before the page
  // shows it.
  function statusSeen(s, requestedAt) {
    for (const [node, { holds, since }] of heldByStatus) {
      if (node.isConnected && (requestedAt < since || holds(s))) continue;
      node.remove();
      heldByStatus.delete(node);
    }
    for (const waiting of awaitingStatus.filter((w) => requestedAt >= w.since)) {
      awaitingStatus.splice(awaitingStatus.indexOf(waiting), 1);
      if (!waiting.holds(s)) continue;
      for (const node of waiting.say()) keepWhile(node, waiting.holds);
    }
  }

  function reportError(action, error) {
    // A refused token has its one message on the page already; every action would repeat it. A
    // failure said beside its control (shownBeside) is not said again.
    if (error && (error.status === 401 || error.shownBeside)) return;
    showMessage('error', action + ' failed: ' + (error && error.message ? error.message : String(error)), action);
  }

  // A control that worked: its earlier failure is no longer news.
  function dropFailure(action) {
    for (const item of document.querySelectorAll('#messages .msg.error')) {
      if (item.dataset.topic === action) item.remove();
    }
  }

  // Nor is a failure said under another control, once the user did something else that worked.
  function dropFailuresElsewhere(spot) {
    const box = $('messages');
    if (!box || !spot || box.previousElementSibling === spot) return;
    for (const item of box.querySelectorAll('.msg.error')) item.remove();
  }

  // Runs one user action: disables its button meanwhile and shows a failure with its message. The
  // control it answers is its button, else the one whose event (a switch changed) runs it just now;
  // none for reads the page makes of itself.
  async function act(button, action, work) {
    const trigger = window.event && window.event.target instanceof Element ? window.event.target : null;
    const spot = messageSpot(button || trigger);
    if (button) button.disabled = true;
    try {
      const result = await work();
      dropFailure(action);
      dropFailuresElsewhere(spot);
      return result;
    } catch (error) {
      reportError(action, error);
      return undefined;
    } finally {
      if (button) {
        button.disabled = pageLocked();
        holdWhileGone(button);
      }
    }
  }

  // The pill says in a word or two how the page reaches the service; detail goes in its tooltip.
  function setLinkState(kind, text, detail) {
    const pill = $('link-state');
    if (!pill) return;
    pill.className = 'pill ' + kind;
    pill.textContent = text;
    pill.title = detail || text;
  }

