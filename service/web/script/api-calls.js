  // ---------------------------------------------------------------------------------------------
  // Session token: taken from the address once, then kept for this tab only

  const TOKEN_KEY = 'pelwark.session-token';

  function takeSessionToken() {
    const url = new URL(window.location.href);
    const fromAddress = url.searchParams.get('token');
    if (fromAddress !== null) {
      // The token must not stay in the address bar, the history or a bookmark.
      url.searchParams.delete('token');
      window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
      if (fromAddress) {
        try { window.sessionStorage.setItem(TOKEN_KEY, fromAddress); } catch (e) { /* storage off */ }
        return fromAddress;
      }
    }
    try { return window.sessionStorage.getItem(TOKEN_KEY) || ''; } catch (e) { return ''; }
  }

  const sessionToken = takeSessionToken();

  // What the user started: the demo road's command or the service program itself.
  const SERVICE_PROGRAMS = 'scripts/run.sh (or pelwark_control_demo)';
  // What a page says while the service does not answer at all: in the overview's headline, or in a banner.
  const NO_ANSWER = 'The control service does not answer';
  const STILL_RUNNING = 'Is ' + SERVICE_PROGRAMS + ' still running?';

  // ---------------------------------------------------------------------------------------------
  // API calls

  class ApiError extends Error {
    constructor(message, status) {
      super(message);
      this.status = status;
    }
  }

  async function fetchWithToken(method, path, body) {
    const init = { method, cache: 'no-store', headers: { 'x-pelwark-token': sessionToken } };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    try {
      return await fetch(path, init);
    } catch (e) {
      throw new ApiError('the control service does not answer (is ' + SERVICE_PROGRAMS + ' still running?)', 0);
    }
  }

  function parseJson(text) {
    try { return JSON.parse(text); } catch (e) { return undefined; }
  }

  async function errorFromResponse(response) {
    let text = '';
    try { text = await response.text(); } catch (e) { /* the message below still says what failed */ }
    const data = parseJson(text);
    const message = data && typeof data.error === 'string' ? data.error
      : 'HTTP ' + response.status + ' ' + response.statusText;
    return new ApiError(message, response.status);
  }

  async function api(method, path, body) {
    const response = await fetchWithToken(method, path, body);
    if (response.status === 401) sessionLost('refused');
    if (!response.ok) throw await errorFromResponse(response);
    const data = parseJson(await response.text());
    if (data === undefined || data === null || typeof data !== 'object') {
      throw new ApiError('the service answered something that is not a JSON object', response.status);
    }
    return data;
  }

  function presetPath(name) {
    return '/api/v1/eq/presets/' + encodeURIComponent(name);
  }

