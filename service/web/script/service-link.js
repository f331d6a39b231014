  // ---------------------------------------------------------------------------------------------
  // Session problems: without a token the service accepts nothing, so the page says so once and
  // disables every control instead of letting each one fail.

  const SESSION_PROBLEMS = {
    missing: ['No session token', 'This page was opened without its session token, so it can neither read ' +
      'nor change anything.'],
    refused: ['Session token refused', 'The control service does not accept this page\'s session token: ' +
      'it was restarted since the page was opened, or the address is not the one it printed.'],
  };
  // The address begins as this page's own does; the token that follows it is the service's new one.
  function openPrintedAddress() {
    return ' Open the address that ' + SERVICE_PROGRAMS + ' printed when it started: ' + window.location.origin +
      '/?token= followed by its token (scripts/run.sh also keeps it in build/win64/demo/road.env).';
  }

  function pageLocked() { return document.body.dataset.locked === '1'; }

  // The page's own controls: every one in its main part but a message's dismiss button.
  const PAGE_CONTROLS = ':is(main button, main input, main select, main textarea):not(#messages *)';

  // The page that shows its state in a headline says a session problem there (see sessionLost).
  let showSessionProblem = null;

  function sessionLost(kind) {
    if (pageLocked()) return;
    document.body.dataset.locked = '1';
    const [title, text] = SESSION_PROBLEMS[kind];
    setLinkState('bad', title);
    for (const node of document.querySelectorAll(PAGE_CONTROLS)) {
      node.disabled = true;
    }
    // A refusal is an answer: a service that was gone is back (restarted, with a new token).
    if (kind === 'refused') setServiceAnswering(true);
    // A list still waiting for its first answer will not get one.
    for (const option of document.querySelectorAll('main select option[value=""]')) {
      if (option.textContent === 'Loading...') option.textContent = 'Not available';
    }
    if (showSessionProblem) {
      showSessionProblem(kind);
      return;
    }
    prependBanner(title, text + openPrintedAddress());
  }

  // A notice above the cards of a page that has no headline to say it in.
  function prependBanner(title, text) {
    const banner = el('section', 'card banner');
    banner.setAttribute('role', 'alert');
    banner.append(el('h2', 'state-bad', title), el('p', '', text));
    const main = document.querySelector('main');
    if (main) main.prepend(banner);
    return banner;
  }

  // Controls that send to the service, by page. While the service does not answer they are held
  // disabled, and they come back as they were once it answers; the advanced page's editors work
  // without it and stay usable.
  const SERVICE_CONTROLS = {
    overview: PAGE_CONTROLS,
    advanced: '#algorithm-apply, #bypass-all, #eq-read, #eq-apply, #preset-refresh, #preset-load, #preset-save, ' +
      '#preset-delete, #capture-start, #capture-stop, #capture-export, #capture-check, #capture-download',
  };

  function serviceGone() { return document.body.dataset.offline === '1'; }

  // The last status read failed: what the page shows is the last state it read.
  function statusStale() { return document.body.dataset.stale === '1'; }

  // Disables a control that needs the service while it is gone, to be given back when it answers.
  function holdWhileGone(node) {
    const selector = SERVICE_CONTROLS[document.body.dataset.page];
    if (!serviceGone() || !selector || !node.matches(selector) || node.disabled) return;
    node.disabled = true;
    node.dataset.held = '1';
  }

  // Where the last state read stands while the status cannot be read, by page: a line "Last known"
  // with the time it was read goes after the overview's card headings, before the advanced values.
  const LAST_KNOWN_PLACES = {
    overview: { places: 'main .card > .hero, main .card > h2', before: false },
    advanced: { places: '#diag-groups, #capture-ready', before: true },
  };

  function showLastKnown(readAt) {
    document.querySelectorAll('.last-known').forEach((node) => node.remove());
    const where = LAST_KNOWN_PLACES[document.body.dataset.page];
    if (!readAt || !where) return;
    const text = 'Last known state, read at ' + clockText(new Date(readAt));
    for (const place of document.querySelectorAll(where.places)) {
      const mark = el('p', 'last-known', text);
      if (where.before) place.before(mark);
      else place.after(mark);
    }
  }

  function setServiceAnswering(answering) {
    if (answering !== serviceGone()) return;
    document.body.dataset.offline = answering ? '' : '1';
    showOfflineBanner(!answering);
    const selector = SERVICE_CONTROLS[document.body.dataset.page];
    for (const node of selector ? document.querySelectorAll(selector) : []) {
      if (!answering) {
        holdWhileGone(node);
      } else if (node.dataset.held === '1') {
        delete node.dataset.held;
        node.disabled = pageLocked();
      }
    }
  }

  // The overview says it in its headline; the other pages in a line at their top.
  function showOfflineBanner(show) {
    const main = document.querySelector('main');
    const banner = $('offline-banner');
    if (!show || $('headline') || !main) {
      if (banner) banner.remove();
      return;
    }
    if (banner) return;
    prependBanner(NO_ANSWER, STILL_RUNNING + ' Until it answers, the controls that need it wait, and the values ' +
      'marked "Last known" are the last it reported. The page asks every two seconds.').id = 'offline-banner';
  }

  // Calls work now and then every interval while the page is visible; refresh() asks for a run soon.
  function startPolling(work, intervalMs) {
    let busy = false;
    let again = false;
    const refresh = async () => {
      if (document.hidden) return;
      if (busy) { again = true; return; }
      busy = true;
      try {
        do { again = false; await work(); } while (again);
      } finally {
        busy = false;
      }
    };
    window.setInterval(refresh, intervalMs);
    document.addEventListener('visibilitychange', refresh);
    refresh();
    return refresh;
  }

  // Reads the status every two seconds; onStatus gets the document and the time it was asked for,
  // onFailure (optional) the error when the status could not be read and when the last one was read.
  function watchStatus(onStatus, onFailure) {
    let readAt = 0;  // when the last status was read (Date.now())
    return startPolling(async () => {
      if (!sessionToken) {
        sessionLost('missing');
        return;
      }
      if (pageLocked()) return;
      try {
        const requestedAt = performance.now();
        const status = await api('GET', '/api/v1/status');
        setLinkState('good', 'Connected');
        setServiceAnswering(true);
        document.body.dataset.stale = '';
        readAt = Date.now();
        showLastKnown(0);
        statusSeen(status, requestedAt);
        onStatus(status, requestedAt);
      } catch (error) {
        if (error.status === 401) return;
        setLinkState('bad', error.status === 0 ? 'Offline' : 'Status failed', error.message);
        // What the page shows is now the last state it read, and marked so (see the style sheet).
        document.body.dataset.stale = '1';
        showLastKnown(readAt);
        if (error.status === 0) setServiceAnswering(false);
        if (onFailure) onFailure(error, readAt);
      }
    }, 2000);
  }

  // Keeps a status read from putting back a control's old value: not while the control's change is
  // on its way, nor with a status that was asked for before the change was done.
  function changeGuard() {
    let pending = 0;
    let settledAt = 0;
    return {
      async run(work) {
        pending++;
        try { return await work(); } finally { pending--; settledAt = performance.now(); }
      },
      fresh(requestedAt) { return pending === 0 && requestedAt >= settledAt; },
    };
  }

  // What a change builds on, read just before it is sent; nothing is sent when it cannot be read.
  function unreadBeforeSending(what, why) {
    return new Error('nothing was sent, as the current ' + what + ' could not be read just before sending (' +
      why + ')');
  }

  async function readBeforeSending(path, what) {
    try {
      return await api('GET', path);
    } catch (error) {
      throw error.status === 401 ? error : unreadBeforeSending(what, error.message);
    }
  }

  async function statusBeforeSending(what) {
    const status = await readBeforeSending('/api/v1/status', what);
    // Without the control block the status gives the defaults, not the effect's settings.
    if (status.control_bridge_available !== true) {
      throw unreadBeforeSending(what, 'the control channel to the effect is not available');
    }
    return status;
  }

