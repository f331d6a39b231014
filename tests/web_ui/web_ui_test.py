#!/usr/bin/env python3
"""Drives the Pelwark browser UI in headless Chromium and checks what reaches the service.

Either against the built-in mock service (--mock-web-root: serves that web root, records every
request) or against a running control service (--base-url and --token; --road-command gives the
command that acts on the road, such as killing its audio engine process for the dead-engine case).
Screenshots of the pages in the states the cases make land in --artifacts, and axe-core
(tests/web_ui/node_modules, installed by scripts/install-deps.sh test) checks the page in each of
those states. Exit code 77 (skipped) when Chromium is missing. A case that cannot run is skipped and
says why; against the mock, which can run every case, a skip fails the run, and so does a missing
axe-core.

The cases are in groups (GROUPS; --list-groups). CTest runs each group as a test of its own, with
its own mock service and browser, so that the groups run side by side; --group runs one, --only
some cases, --shuffle them in another order. Each case starts on its group's page loaded afresh
and, against the mock, on a mock as it started: every case runs alone and in any order.
"""

import argparse
import decimal
import http.client
import io
import json
import math
import random
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse
import zipfile
from collections import namedtuple
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cdp import WAIT_SECONDS, Browser  # noqa: E402
import mock_service  # noqa: E402

SKIPPED = 77
AXE_SCRIPT = Path(__file__).resolve().parent / 'node_modules' / 'axe-core' / 'axe.min.js'
TEST_PRESET = 'Web UI test'
MISSING_PRESET = 'Missing preset zz'
MOCK_TOKEN = 'a' * 16 + '0123456789abcdef' * 2
MOCK_STAMP = '2026-12-13 14:05:09'
# Preset names at the edges of the name rule: 32 two-byte letters (64 bytes), 64 one-byte letters,
# and one that opens a right-to-left override it never closes.
ACCENTED_PRESET = '\u00c9' * 32
LONG_PRESET = 'W' * 64
OVERRIDE_PRESET = '\u202eevil name'
ENGINE_DOWN = 'The Windows audio engine is not running'
EFFECT_NOT_LOADED = 'the effect is not loaded in the audio engine'
DATATYPE_WRONG = -2147023092  # 0x8007070C: the binding's chain value is of another type
FOOTSTEP_PATH = '/api/v1/render/effects/footstep'
EQ_PATH = '/api/v1/render/effects/eq'
ALGORITHM_PATH = '/api/v1/render/effects/algorithm'
ALGORITHM_MEMBERS = ('output_trim_db', 'mask_time_alpha', 'mask_frequency_smooth', 'limiter_enabled',
                     'limiter_ceiling_db', 'stereo_link')
# A page's requests as it sends them, recorded in the page (window.__sent), on the mock and the road.
FETCH_SPY = r'''(() => {
  window.__sent = [];
  if (window.__spying) return;
  window.__spying = true;
  const send = window.fetch;
  window.fetch = (path, init) => {
    window.__sent.push({method: (init && init.method) || 'GET', path: String(path), body: (init && init.body) || null});
    return send(path, init);
  };
})()'''
# The page's controls that can be used now; a message's dismiss button is not one of them.
ENABLED_CONTROLS = ("[...document.querySelectorAll('main button, main input, main select')]"
                    ".filter(e => !e.disabled && !e.closest('#messages'))"
                    ".map(e => e.id || e.getAttribute('aria-label'))")

# Where a text inside an element wraps in the middle of a word: the characters after which a line
# ends although neither they nor the next one are a separator or a space.
MID_WORD_BREAKS = r'''((selector) => {
  const found = [];
  for (const node of document.querySelectorAll(selector)) {
    let lastTop = null, lastChar = ' ';
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      for (let i = 0; i < t.length; i++) {
        const range = document.createRange();
        range.setStart(t, i); range.setEnd(t, i + 1);
        const box = range.getBoundingClientRect();
        const ch = t.data[i];
        if (box.width > 0) {
          if (lastTop !== null && box.top > lastTop + 2 && !/[\s\\/._,}-]/.test(lastChar) && !/\s/.test(ch)) {
            found.push(node.textContent);
          }
          lastTop = box.top;
        }
        lastChar = ch;
      }
    }
  }
  return found;
})'''

# The left edges of the first and the last character of a word inside the element that shows a
# text: in reading order the first stands left of the last.
WORD_EDGES = r'''((selector, word) => {
  for (const node of document.querySelectorAll(selector)) {
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const at = t.data.indexOf(word);
      if (at < 0) continue;
      const left = (i) => { const r = document.createRange(); r.setStart(t, i); r.setEnd(t, i + 1);
                            return r.getBoundingClientRect().left; };
      return [left(at), left(at + word.length - 1)];
    }
  }
  return null;
})'''

# Records CSP violations; DevTools injects it before any page script runs.
CSP_WATCH = ("window.__cspViolations = []; document.addEventListener('securitypolicyviolation', "
             "e => window.__cspViolations.push(e.violatedDirective + ' ' + e.blockedURI));")

# Keeps every message the page shows (kind, text, and what window.__messageProbe measures of it, if
# set) in window.__said: the page takes a success away after a few seconds, a busy machine may look
# later than that. DevTools injects it before any page script runs.
MESSAGE_LOG = r'''window.__said = [];
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (record.target.id === 'messages' && node.nodeType === 1 && node.classList.contains('msg')) {
        window.__said.push({kind: node.classList.contains('ok') ? 'ok' : node.classList.contains('error') ? 'error'
                            : node.className, text: node.textContent,
                            probe: window.__messageProbe ? window.__messageProbe(node) : null});
      }
    }
  }
}).observe(document, {childList: true, subtree: true});'''
# Resolves once the page has laid out and painted what changed before (two animation frames on).
NEXT_FRAME = 'new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))'
# Sums the page's layout shifts (Chromium's cumulative layout shift, shifts right after an input left
# out); DevTools injects it before any page script runs. LAYOUT_SHIFT_SO_FAR awaits two frames, so
# that the last change is laid out, and takes what the observer has not delivered yet.
LAYOUT_SHIFT_WATCH = ("window.__layoutShift = 0; window.__shiftObserver = new PerformanceObserver(list => "
                      "list.getEntries().forEach(e => { if (!e.hadRecentInput) window.__layoutShift += e.value; })); "
                      "window.__shiftObserver.observe({type: 'layout-shift', buffered: true});")
LAYOUT_SHIFT_SO_FAR = (NEXT_FRAME + ".then(() => { "
                       "window.__shiftObserver.takeRecords().forEach(e => { if (!e.hadRecentInput) "
                       "window.__layoutShift += e.value; }); return window.__layoutShift; })")
# The pages a case starts on, and what each reads first: a case starts once its page has read them.
OVERVIEW, ADVANCED = '/', '/advanced.html'
FIRST_READS = {OVERVIEW: ['/api/v1/status', '/api/v1/devices'],
               ADVANCED: ['/api/v1/status', '/api/v1/render/effects/eq', '/api/v1/eq/presets',
                          '/api/v1/debug/capture/ready']}
# The first reads of a page: three status reads and two endpoint listings (its first 4 s or so).
FIRST_READS_DONE = ("(n => n('/api/v1/status') >= 3 && n('/api/v1/devices') >= 2)(path => "
                    "performance.getEntriesByType('resource').filter(e => e.name.endsWith(path)).length)")

# Finds the pixels of the response curve (its colour) on the EQ canvas.
CURVE_SCAN = r'''(() => {
  const c = document.getElementById('eq-canvas');
  const img = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const target = [0x4c, 0xc9, 0xf0];
  let painted = 0, curve = 0, xmin = 1e9, xmax = -1, peakX = -1, peakY = 1e9, edgeY = -1;
  for (let y = 0; y < c.height; y++) {
    for (let x = 0; x < c.width; x++) {
      const i = 4 * (y * c.width + x);
      if (img[i + 3] > 0) painted++;
      const d = Math.abs(img[i] - target[0]) + Math.abs(img[i + 1] - target[1]) + Math.abs(img[i + 2] - target[2]);
      if (img[i + 3] > 200 && d < 40) {
        curve++;
        xmin = Math.min(xmin, x); xmax = Math.max(xmax, x);
        if (y < peakY) { peakY = y; peakX = x; }
        if (x === xmin) edgeY = y;
      }
    }
  }
  return {width: c.width, height: c.height, painted, curve, xmin, xmax, peakX, peakY, edgeY};
})()'''


# Centre of the band handles (drawn in #e6edf3, or #f5b942 when selected), in page coordinates.
HANDLE_SCAN = r'''(() => {
  const c = document.getElementById('eq-canvas');
  const img = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let n = 0, sx = 0, sy = 0;
  for (let y = 0; y < c.height; y++) {
    for (let x = 0; x < c.width; x++) {
      const i = 4 * (y * c.width + x);
      const white = img[i] === 0xe6 && img[i + 1] === 0xed && img[i + 2] === 0xf3;
      const amber = img[i] === 0xf5 && img[i + 1] === 0xb9 && img[i + 2] === 0x42;
      if ((white || amber) && img[i + 3] === 255) { n++; sx += x; sy += y; }
    }
  }
  const r = c.getBoundingClientRect();
  return n ? [r.left + sx / n * r.width / c.width, r.top + sy / n * r.height / c.height] : null;
})()'''


class Skip(Exception):
    """A case that cannot run against this service; the runner reports it with its reason."""


class ServiceClient:
    """Direct API calls to check the service's state, independent of the page."""

    def __init__(self, base_url, token):
        parts = urllib.parse.urlsplit(base_url)
        self.host, self.port, self.token = parts.hostname, parts.port, token

    def call(self, method, path, body=None):
        connection = http.client.HTTPConnection(self.host, self.port, timeout=10)
        try:
            headers = {'x-pelwark-token': self.token}
            data = None if body is None else json.dumps(body).encode()
            if data is not None:
                headers['Content-Type'] = 'application/json'
            connection.request(method, path, body=data, headers=headers)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def json(self, path):
        status, data = self.call('GET', path)
        assert status == 200, 'GET %s answered %d: %r' % (path, status, data)
        return json.loads(data)


class UiTest:
    def __init__(self, page, base_url, token, service, mock, markup_preset, downloads, artifacts,
                 road_command=None, axe_script=None):
        """mock: the MockService when the service is the mock, else None."""
        self.page, self.base, self.token, self.downloads = page, base_url, token, downloads
        self.service, self.mock, self.markup_preset = service, mock, markup_preset
        self.artifacts, self.road_command, self.axe_script = artifacts, road_command, axe_script
        self.api_calls = set()  # (method, path) of every request the pages sent to the mock

    # -- each case's start -------------------------------------------------------------------------

    def begin(self, group):
        """What every case starts from: the main page alone in front, at 1280 x 900 px, no download
        and no page fault yet; against the mock, the mock as it started; the effect enhancing where
        the group says so; then the group's page loaded afresh with the token, once it has read what
        it reads first."""
        page = self.page
        page.call('Page.bringToFront')
        page.navigate('about:blank')  # no page reads the service meanwhile
        events = page.browser.events
        events[:] = [e for e in events if e['method'] != 'Runtime.exceptionThrown']
        if self.mock:
            self.count_api_calls()
            self.mock.reset()
        shutil.rmtree(self.downloads, ignore_errors=True)
        self.downloads.mkdir()
        page.resize(1280, 900)
        if group.enhancing:
            self.effect_enhancing()
        page.navigate(self.base + group.page + '?token=' + urllib.parse.quote(self.token))
        self.wait_connected()
        self.page_reads(FIRST_READS[group.page], 'the first reads of ' + group.page, anew=False)

    def count_api_calls(self):
        self.api_calls.update((r['method'], r['path'].split('?')[0]) for r in self.mock_requests())

    def effect_ready(self):
        """The effect bound to the endpoint in use and loaded by the audio engine, with the footstep
        engine active."""
        status = self.service.json('/api/v1/status')
        engine = status['audio_engine']
        return status['apo_binding']['bound'] and engine['running'] and engine['apo_loaded'] and \
            status['apo_diagnostics']['pipeline_mode'] == 2

    def effect_enhancing(self):
        """The effect ready (bound with a restart of Windows audio unless it is), enhancing at 50 %
        without pass-through."""
        self.effect_bound_and_loaded()
        self.put_footstep(False, 0.5)

    def effect_bound_and_loaded(self):
        """The effect ready: bound with a restart of Windows audio unless it is."""
        if not self.effect_ready():
            endpoint = self.service.json('/api/v1/status')['apo_binding']['endpoint_id']
            self.post_binding(endpoint, True, restart=True)
            self.wait_until(self.effect_ready, 'the effect loaded in the audio engine with the footstep engine '
                            'active', timeout=90)
            self.engine_settled()

    def effect_unbound_and_unloaded(self):
        """The endpoint in use unbound, and the audio engine running without the effect (unbound with a
        restart of Windows audio unless it is)."""
        status = self.service.json('/api/v1/status')
        if status['apo_binding']['bound'] or status['audio_engine']['apo_loaded']:
            self.post_binding(status['apo_binding']['endpoint_id'], False, restart=True)
            self.wait_until(lambda: not self.service.json('/api/v1/status')['audio_engine']['apo_loaded'],
                            'the audio engine to run without the effect', timeout=60)
            self.engine_settled()

    def edit_peak_at_1k(self):
        """In the EQ editor (not applied): band 1 a +12 dB peak at 1 kHz with Q 1, the EQ not bypassed."""
        self.set_field('#eq-bands tr:nth-child(1) select', 1)
        for column, value in ((3, 1000), (4, 12), (5, 1)):
            self.set_field('#eq-bands tr:nth-child(1) td:nth-child(%d) input' % column, value)
        if self.js("document.getElementById('eq-bypass').checked"):
            self.page.click('label.switch:has(#eq-bypass)')

    # -- helpers ---------------------------------------------------------------------------------

    def js(self, expression):
        return self.page.evaluate(expression)

    def mock_requests(self):
        """What the page sent to the mock (not the checks made from here)."""
        if not self.mock:
            return []
        return [r for r in self.service.json('/__mock/requests') if 'Chrome' in r['agent']]

    def wait_connected(self):
        self.page.wait_for("document.getElementById('link-state').textContent === 'Connected'",
                           'the page to read the status with its token')

    def wait_until(self, condition, what, timeout=WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError('timed out waiting for ' + what)
            time.sleep(0.05)

    def said_so_far(self):
        """A mark in the page's log of messages, for wait_said."""
        return self.js('window.__said.length')

    def wait_said(self, since, kind, text_test, what):
        """Waits until a message of this kind, shown after the mark since, has a text (t) for which the
        JavaScript expression text_test holds; returns the log's entry."""
        return self.page.wait_for("window.__said.slice(%d).find(m => m.kind === %s && (t => %s)(m.text))"
                                  % (since, json.dumps(kind), text_test), what)

    def page_reads(self, paths, what, page=None, anew=True):
        """Returns once the page has read each of these API paths (anew: from now on, else since it
        was loaded) and acted on the answers (it acts on an answer in the task that completes it,
        before any later look from here)."""
        page = page or self.page
        if anew:
            page.evaluate('performance.clearResourceTimings()')
        page.wait_for("(paths => paths.every(p => performance.getEntriesByType('resource').some("
                      "e => new URL(e.name).pathname === p)))(%s)" % json.dumps(paths), what)

    # Since FETCH_SPY was installed and the resource timings cleared, the page sent a request to the
    # API and every one it sent has its answer.
    EVERY_REQUEST_ANSWERED = ("(sent => sent.length > 0 && sent.length <= performance.getEntriesByType('resource')"
                              ".filter(e => new URL(e.name).pathname.startsWith('/api/')).length)"
                              "(window.__sent.filter(r => r.path.startsWith('/api/')))")

    def after_next_poll_answered(self, page):
        """Returns once the page's next status poll is due and every request the page sent (FETCH_SPY
        installed before its scripts ran) has its answer. A timer set now for longer than the poll's
        interval runs after the poll: timers run in the order they fall due."""
        page.evaluate('new Promise(done => setTimeout(done, 2100))')
        page.wait_for("window.__sent.filter(r => r.path.startsWith('/api/')).length <= performance.getEntriesByType("
                      "'resource').filter(e => new URL(e.name).pathname.startsWith('/api/')).length",
                      'the answers to every request the page sent')

    def wait_controls(self, page, expected, what):
        """Waits until the controls usable on the page are the expected ones."""
        seen = []
        try:
            self.wait_until(lambda: seen.append(page.evaluate(ENABLED_CONTROLS)) or seen[-1] == expected, what)
        except AssertionError:
            raise AssertionError('%s: usable now but not before: %r; the other way round: %r' % (
                what, [c for c in seen[-1] if c not in expected], [c for c in expected if c not in seen[-1]]))

    def click_labels(self, selector):
        """Clicks a button; returns its text just before the click reached it and just after the
        page's own handlers of the click ran: a question the button asks, and takes back after a
        while, is seen however late anyone looks."""
        self.js("""(selector => {
          window.__labels = [];
          window.__labelWatch = window.__labelWatch || {};
          if (window.__labelWatch[selector]) return;
          window.__labelWatch[selector] = true;
          for (const capture of [true, false]) {
            document.addEventListener('click', e => {
              const button = e.target.closest && e.target.closest(selector);
              if (button) window.__labels.push(button.textContent);
            }, capture);
          }
        })(%s)""" % json.dumps(selector))
        self.page.click(selector)
        labels = self.js('window.__labels')
        assert len(labels) == 2, 'the click did not reach %s: %r' % (selector, labels)
        return labels

    def answer_question(self, selector, question):
        """The second click on a button that asks first (Save's "Replace?", Delete's "Delete?"), which
        the page takes as the answer only within three seconds of asking. A click that reached the button
        after the question had gone (a busy machine) must ask again, as a first click does, and send
        nothing; then the answer is given again."""
        self.js(FETCH_SPY)
        for late in range(5):
            before, after = self.click_labels(selector)
            if before == question:
                return
            assert after == question and [r for r in self.js('window.__sent') if r['method'] != 'GET'] == [], \
                'a click after the question %r had gone did not ask again: %r, sent %r' % (
                    question, after, [(r['method'], r['path']) for r in self.js('window.__sent')])
            print('  the answer to %r came after the question had gone: asked again' % question)
        raise AssertionError('five answers in a row came after the question %r had gone' % question)

    def follow_link(self, selector):
        events = self.page.browser.events
        events[:] = [e for e in events if e['method'] != 'Page.loadEventFired']
        self.page.click(selector)
        self.page.browser.wait_event('Page.loadEventFired', self.page.session)

    def set_field(self, selector, value):
        """Sets an input or select as a user would leave it: value, then input and change events."""
        self.js('(() => { const e = document.querySelector(%s); e.value = %s; '
                'e.dispatchEvent(new Event("input", {bubbles: true})); '
                'e.dispatchEvent(new Event("change", {bubbles: true})); })()'
                % (json.dumps(selector), json.dumps(str(value))))

    def expect_request(self, action, method, path, body):
        """Runs action (a page interaction), checks the body of the request it sends to the mock
        when one is given, and returns the body sent."""
        seen = len(self.mock_requests())
        action()
        found = []
        self.wait_until(lambda: found.extend(r for r in self.mock_requests()[seen:]
                                             if r['method'] == method and r['path'] == path) or found,
                        '%s %s from the page' % (method, path))
        sent = json.loads(found[0]['body']) if found[0]['body'] else None
        assert body is None or sent == body, '%s %s sent %r, expected %r' % (method, path, sent, body)
        return sent

    def text(self, selector):
        return self.js('document.querySelector(%s).textContent' % json.dumps(selector))

    def visible(self, selector):
        return self.js('(e => !!e && e.getClientRects().length > 0)(document.querySelector(%s))' % json.dumps(selector))

    def endpoint_name(self, endpoint_id):
        render = self.service.json('/api/v1/devices')['render']
        return next((e['name'] for e in render if e['id'] == endpoint_id), endpoint_id)

    def claims_problem(self, status):
        """What the overview claims beyond the status, or None. The effect's diagnostics outlive its
        last lock and describe it wherever it runs, so processing may be claimed only while the audio
        engine has the effect loaded and the endpoint in use is bound; the checklist names that
        endpoint; a dead engine process is said as such, with its restart offered."""
        engine, fs, binding = status['audio_engine'], status['footstep'], status['apo_binding']
        loaded = engine['running'] and engine['apo_loaded']
        here = loaded and binding['bound']
        on = not fs['bypass'] and not fs['bypass_all']
        headline, detail, health = self.text('#headline'), self.text('#headline-detail'), self.text('#health')
        claimed = [c for c in ('Footstep enhancement is ON', 'Footstep engine active', 'Effect applied', 'enhancing')
                   if c in headline + health]
        # Which endpoint a loaded effect serves is not in the status: with another endpoint bound as
        # well it may serve either.
        others = [e['id'] for e in self.service.json('/api/v1/devices')['render']
                  if e['apo_bound'] and e['id'] != binding['endpoint_id']]
        shared = here and bool(others)
        if engine['error_code'] and ('Effect loaded' in health or 'plays unprocessed' in detail + health):
            return 'claims what the audio engine holds although it could not be checked'
        if binding['error_code'] and ('Effect not bound' in health or 'plays unprocessed' in detail + health):
            return 'says the effect is not bound although the binding could not be read'
        if loaded and not binding['bound'] and 'plays unprocessed' in detail + health:
            return 'says the endpoint plays unprocessed while the audio engine has the effect loaded'
        if loaded and not binding['bound'] and not others and not binding['error_code'] and \
                not self.visible('#restart-now'):
            return 'the effect is unbound but still loaded, and no restart is offered'
        if shared and ('are raised' in detail or headline == 'Footstep enhancement is ON'):
            return 'claims footsteps raised on an endpoint that shares the loaded effect with another'
        if not engine['running'] and not engine['error_code']:
            # The restart goes through the binding route: it can run only with a binding to restate.
            restartable = bool(binding['endpoint_id']) and not binding['error_code']
            if headline != ENGINE_DOWN or self.visible('#restart-now') != restartable:
                return 'headline %r (restart offered: %s, can run: %s) with the engine process gone' % (
                    headline, self.visible('#restart-now'), restartable)
            if 'plays unprocessed' in detail + health:
                return 'says audio plays unprocessed while no sound plays at all'
        if not here and claimed:
            return 'claims %r with the effect not processing this endpoint' % claimed
        idle = [c for c in claimed if c != 'Effect applied']
        if status['apo_diagnostics']['pipeline_mode'] != 2 and idle:
            return 'claims %r while the effect runs without the footstep engine' % idle
        if on and not binding['bound'] and engine['running'] and not loaded and not binding['error_code'] and \
                'not bound' not in headline and 'bound nowhere' not in headline:
            return 'headline %r does not say that the endpoint is not bound' % headline
        if 'bound nowhere' in headline and (binding['bound'] or others):
            return 'headline %r while an endpoint holds the effect' % headline
        if on and binding['bound'] and not loaded and engine['running'] and not engine['error_code'] and \
                headline != 'Enhancement is on, but the effect is not loaded':
            return 'headline %r does not say that the effect is not loaded' % headline
        if here and not shared and fs['bypass_all'] and (
                not headline.startswith('Pass-through is on') or 'enhancing' in health or
                not self.visible('#end-pass-through')):
            return 'pass-through on, but the headline says %r, the checklist %r' % (headline, health)
        if here and not shared and on and status['apo_diagnostics']['pipeline_mode'] == 2 and \
                fs['enhance_strength'] > 0 and headline != 'Footstep enhancement is ON':
            return 'headline %r with the engine active' % headline
        name = self.endpoint_name(binding['endpoint_id'])
        if name not in health:
            return 'the checklist %r does not name the endpoint %r it describes' % (health, name)
        if '-0.0' in health:
            return 'the checklist shows a negative zero: %r' % health
        return None

    def check_claims_match_status(self):
        seen = []
        try:
            self.wait_until(lambda: seen.append(self.claims_problem(self.service.json('/api/v1/status'))) or
                            seen[-1] is None, 'the overview to match the status')
        except AssertionError:
            raise AssertionError('the overview does not match the status: %s' % seen[-1])

    def set_mock_knobs(self, **knobs):
        status, _ = self.service.call('PUT', '/__mock/state', knobs)
        assert status == 200, status

    def put_footstep(self, bypass, strength, bypass_all=False):
        status, data = self.service.call('PUT', '/api/v1/render/effects/footstep',
                                         {'bypass': bypass, 'enhance_strength': strength, 'bypass_all': bypass_all})
        assert status == 200, (status, data)

    def check_no_page_faults(self):
        violations = self.js('window.__cspViolations')
        assert violations == [], 'content security policy violations: %r' % violations
        thrown = [e for e in self.page.browser.events if e['method'] == 'Runtime.exceptionThrown']
        assert not thrown, 'uncaught script errors: %r' % [
            e['params']['exceptionDetails'].get('exception', {}).get('description') for e in thrown]

    def check_accessible(self, name, page=None):
        """axe-core in the page as it stands: no violation of any impact (the pages have none, a
        missing level-one heading is only "moderate"). What it found is kept as axe-NAME.json."""
        if not self.axe_script:
            return
        page = page or self.page
        if not page.evaluate("typeof axe === 'object'"):
            page.evaluate(self.axe_script)
        violations = page.evaluate(
            "axe.run(document, {resultTypes: ['violations']}).then(r => r.violations.map(v => ({id: v.id, "
            "impact: v.impact, help: v.help, nodes: v.nodes.map(n => ({target: n.target.join(' '), "
            "summary: n.failureSummary}))})))", timeout=120)
        found = self.artifacts / ('axe-%s.json' % name)
        if violations:
            found.write_text(json.dumps(violations, indent=1))
        else:
            found.unlink(missing_ok=True)
        said = ['%s (%s, %d): %s' % (v['id'], v['impact'], len(v['nodes']), '; '.join(
            n['target'] + ': ' + ' '.join(n['summary'].split()) for n in v['nodes'][:3])) for v in violations]
        assert not said, 'accessibility violations in %s: %s' % (name, ' | '.join(said))

    # -- cases -----------------------------------------------------------------------------------

    def test_load_with_token(self):
        self.page.navigate(self.base + '/?token=' + urllib.parse.quote(self.token))
        self.wait_connected()
        href = self.js('location.href')
        assert 'token' not in href, 'the token stayed in the address: ' + href
        assert self.js("sessionStorage.getItem('pelwark.session-token')") == self.token
        self.page.wait_for("!document.getElementById('strength').disabled", 'the first status')
        self.check_claims_match_status()
        footer = self.js("document.querySelector('footer').textContent")
        assert '__PELWARK_UI_STAMP__' not in footer, 'the page was not stamped: ' + footer
        if self.mock:
            assert MOCK_STAMP in footer, footer
            api_requests = self.mock_requests()
            assert any(r['method'] == 'GET' and r['path'] == '/api/v1/status' for r in api_requests)
            assert all(r['token'] == self.token for r in api_requests), 'a request went out without the token'

    def test_strength_change(self):
        self.page.wait_for("!document.getElementById('strength').disabled", 'the strength slider')
        before = self.service.json('/api/v1/status')['footstep']
        self.page.click('#strength', 0.8)
        value = int(self.js("document.getElementById('strength').value"))
        assert value != round(before['enhance_strength'] * 100), 'the click did not move the slider'
        self.wait_until(lambda: abs(self.service.json('/api/v1/status')['footstep']['enhance_strength']
                                    - value / 100) < 1e-6, 'the new strength to reach the service')
        if self.mock:
            puts = [r for r in self.mock_requests() if r['path'] == '/api/v1/render/effects/footstep']
            assert puts and puts[-1]['method'] == 'PUT', puts
            assert json.loads(puts[-1]['body']) == {'bypass': before['bypass'], 'enhance_strength': value / 100,
                                                    'bypass_all': before['bypass_all']}, puts[-1]
        # The switch flips bypass and keeps the strength.
        self.page.click('label.switch:has(#footstep-on)')
        self.wait_until(lambda: self.service.json('/api/v1/status')['footstep']['bypass'] != before['bypass'],
                        'the footstep switch to reach the service')
        self.page.wait_for("%sdocument.getElementById('headline').textContent.includes('is OFF')"
                           % ('!' if before['bypass'] else ''), 'the headline to follow')
        self.check_claims_match_status()

    def test_system_texts_as_text(self):
        self.page.wait_for("document.querySelectorAll('#render-endpoint option[value]').length > 0 && "
                           "!document.getElementById('render-endpoint').disabled", 'the endpoint list')
        injected = self.js("document.querySelectorAll('main img, main script, main select b, #sessions b').length")
        assert injected == 0, 'system text was taken as markup'
        # The binding card names its endpoint as the list does; the id is only its tooltip.
        bound_id = self.service.json('/api/v1/status')['apo_binding']['endpoint_id']
        name = next(e['name'] for e in self.service.json('/api/v1/devices')['render'] if e['id'] == bound_id)
        self.page.wait_for("document.getElementById('binding-endpoint').textContent === %s" % json.dumps(name),
                           'the binding card to name %r' % name)
        assert self.js("document.getElementById('binding-endpoint').title") == bound_id
        if self.mock:
            options = self.js("[...document.querySelectorAll('#render-endpoint option')].map(o => o.textContent)")
            assert any(o.strip('\u2068\u2069').startswith(mock_service.MARKUP_ENDPOINT_NAME) for o in options), options
            self.page.wait_for("[...document.querySelectorAll('#sessions .tag')].some(t => t.textContent === %s)"
                               % json.dumps(mock_service.MARKUP_SESSION_NAME), 'the session names')

    def test_overview_requests(self):
        """What each overview control sends (mock only: binding restarts the audio service)."""
        if not self.mock:
            raise Skip('what each control sends is read from the mock\'s record, and binding here restarts '
                       'Windows audio')
        self.page.wait_for("!document.getElementById('volume').disabled", 'the volume slider')
        sent = self.expect_request(lambda: self.page.click('#volume', 0.3), 'PUT', '/api/v1/render/volume', None)
        volume = int(self.js("document.getElementById('volume').value"))
        assert sent == {'volume': volume / 100} and volume != 62, (sent, volume)
        self.expect_request(lambda: self.page.click('#mute'), 'PUT', '/api/v1/render/mute', {'muted': True})
        # The recording choice says what it is for: it changes no sound.
        said = self.said_so_far()
        self.expect_request(lambda: self.set_field('#capture-endpoint', mock_service.CAPTURE_ID),
                            'PUT', '/api/v1/devices/capture', {'endpoint_id': mock_service.CAPTURE_ID})
        self.wait_said(said, 'ok', "t.includes('playback only') && t.includes('changes no sound')",
                       'the answer to the recording choice')
        self.expect_request(lambda: self.set_field('#render-endpoint', mock_service.RENDER2_ID),
                            'PUT', '/api/v1/devices/render', {'endpoint_id': mock_service.RENDER2_ID})
        self.page.wait_for("document.getElementById('binding-endpoint').textContent === %s"
                           % json.dumps(mock_service.MARKUP_ENDPOINT_NAME), 'the status of the new endpoint')
        self.expect_request(lambda: self.page.click('#bind'), 'POST', '/api/v1/render/apo',
                            {'attach': True, 'restart_audio': True, 'endpoint_id': mock_service.RENDER2_ID})
        self.page.wait_for("document.querySelectorAll('#bind-result li.ok').length === 2 && "
                           "document.getElementById('binding-state').textContent === 'bound'", 'the binding result')
        assert self.js("document.querySelectorAll('#bind-result b').length") == 0
        self.expect_request(lambda: self.page.click('#unbind'), 'POST', '/api/v1/render/apo',
                            {'attach': False, 'restart_audio': True, 'endpoint_id': mock_service.RENDER2_ID})
        self.page.wait_for("document.getElementById('bind-result').textContent.includes('Unbound')", 'the unbinding')
        self.set_field('#render-endpoint', mock_service.RENDER_ID)
        self.page.wait_for("document.getElementById('binding-endpoint').title === %s" % json.dumps(mock_service.RENDER_ID),
                           'the first endpoint back in use')

    def layout_shift_of_a_load(self, width):
        """The layout shift of the overview loaded afresh at this width, over its first reads."""
        page = self.page.browser.new_page(width, 900)
        try:
            page.call('Page.addScriptToEvaluateOnNewDocument', {'source': LAYOUT_SHIFT_WATCH})
            page.call('Page.bringToFront')
            page.navigate(self.base + '/?token=' + urllib.parse.quote(self.token))
            page.wait_for(FIRST_READS_DONE, 'the first reads of the overview', timeout=60)
            return page.evaluate(LAYOUT_SHIFT_SO_FAR)
        finally:
            page.close()
            self.page.call('Page.bringToFront')

    def test_first_status_moves_no_card(self):
        """Until the first status the overview holds lines of about the size of those that the status
        brings, so nothing jumps when it comes: the cumulative layout shift of a fresh load over its
        first reads stays within 0.1 at 1366 and 390 px, with the effect unbound and enhancing."""
        scores = {}
        for state in ('unbound', 'enhancing'):
            if state == 'unbound':
                self.effect_unbound_and_unloaded()
            else:
                self.ensure_bound_and_loaded()
                self.put_footstep(False, 1)
            self.wait_state(state, timeout=60)
            # The status answered before the endpoint listing, as the road's one-threaded service does.
            if self.mock:
                self.set_mock_knobs(devices_late=True)
            try:
                for width in (1366, 390):
                    scores[state, width] = self.layout_shift_of_a_load(width)
                    print('     layout shift, %s at %d px: %.3f' % (state, width, scores[state, width]))
            finally:
                if self.mock:
                    self.set_mock_knobs(devices_late=False)
        too_much = ['%s at %d px: %.3f' % (state, width, score) for (state, width), score in scores.items()
                    if score > 0.1]
        assert not too_much, 'the overview jumps on its first reads: %s' % ', '.join(too_much)

    def bind_result_lines(self):
        return self.js("[...document.querySelectorAll('#bind-result li')].map(li => [li.className, li.textContent, li.title])")

    def ensure_bound_and_loaded(self):
        """Binds the effect to the endpoint in use as a user does (Bind effect with Restart Windows
        audio on) unless the audio engine has it loaded for that endpoint already."""
        if self.effect_ready():
            return
        if not self.js("document.getElementById('restart-audio').checked"):
            self.page.click('label.switch:has(#restart-audio)')
        self.page.click('#bind')
        self.page.wait_for("document.getElementById('bind-result').textContent.includes('Windows audio restarted')",
                           'the binding and the restart of the audio service', timeout=90)
        self.wait_until(self.effect_ready, 'the effect loaded in the audio engine with the footstep engine active',
                        timeout=90)

    def test_pass_through_on_overview(self):
        """Pass-through (set on the Advanced page): the headline says so, the switch is marked as held,
        the checklist claims no enhancement, and the Overview ends it. Strength 0 is not "enhancing"."""
        self.ensure_bound_and_loaded()
        self.put_footstep(False, 1, True)
        self.page.wait_for("document.getElementById('headline').textContent.startsWith('Pass-through is on')",
                           'the headline to say pass-through')
        self.check_claims_match_status()
        assert self.js("document.getElementById('footstep-on').checked"), 'the switch lost its setting'
        assert self.js("document.getElementById('footstep-on').parentElement.classList.contains('held')")
        assert 'apply again when pass-through ends' in self.text('#headline-detail'), self.text('#headline-detail')
        self.page.wait_for("document.getElementById('health').textContent.includes('Effect applied: pass-through')",
                           'the checklist to show what the effect applies')
        self.page.screenshot(self.artifacts / 'web-ui-pass-through.png')
        self.page.click('#end-pass-through')
        self.wait_until(lambda: not self.service.json('/api/v1/status')['footstep']['bypass_all'],
                        'the end of pass-through to reach the service')
        self.page.wait_for("document.getElementById('headline').textContent === 'Footstep enhancement is ON' && "
                           "document.getElementById('end-pass-through').hidden", 'the headline to follow')
        self.check_claims_match_status()
        assert '+30 dB' not in self.text('#headline-detail'), self.text('#headline-detail')
        self.put_footstep(False, 0)
        self.page.wait_for("document.getElementById('headline').textContent === 'Footstep enhancement is ON at 0 %' && "
                           "document.getElementById('health').textContent.includes('on at 0 %')", 'the 0 % state')
        assert 'enhancing' not in self.text('#health'), self.text('#health')
        self.put_footstep(False, 0.5)

    def footstep(self):
        fs = self.service.json('/api/v1/status')['footstep']
        return {k: fs[k] for k in ('bypass', 'enhance_strength', 'bypass_all')}

    def touch_after_other_change(self, other, touch):
        """Another client changes the footstep settings (other: the members it changes) just after
        the page's last status read, two seconds before its next one, and the user at once works a
        control (touch). Returns what the page sent and the settings the other client left."""
        self.after_next_status_read()
        now = dict(self.footstep(), **other)
        self.put_footstep(now['bypass'], now['enhance_strength'], now['bypass_all'])
        self.js(FETCH_SPY)
        touch()
        self.wait_until(lambda: self.sent(FOOTSTEP_PATH), 'the page to send the change')
        return self.sent(FOOTSTEP_PATH)[-1], now

    def test_footstep_controls_send_only_what_was_touched(self):
        """The footstep route takes all three values at once: each Overview control sends its own
        value with the other two as the service holds them just then, not as the page last read
        them; when they cannot be read it sends nothing and says so under the control (mock)."""
        self.ensure_bound_and_loaded()
        self.put_footstep(False, 0.5)
        self.wait_state('enhancing')
        strength = lambda: int(self.js("document.getElementById('strength').value")) / 100  # noqa: E731
        cases = [
            # the other client's change, the page state to wait for, the user's action, what it sets
            ({'bypass_all': True}, 'enhancing', lambda: self.page.click('#strength', 0.3),
             lambda: {'enhance_strength': strength()}),
            ({'enhance_strength': 0.8}, 'pass-through', lambda: self.page.click('label.switch:has(#footstep-on)'),
             lambda: {'bypass': True}),
            ({'enhance_strength': 0.25}, 'pass-through', lambda: self.page.click('#end-pass-through'),
             lambda: {'bypass_all': False}),
        ]
        for other, state, touch, touched in cases:
            self.wait_state(state)
            sent, now = self.touch_after_other_change(other, touch)
            assert sent == dict(now, **touched()), 'sent %r after %r' % (sent, other)
            self.wait_until(lambda: self.footstep() == sent, 'the change at the service')
        if self.mock:
            for knobs in ({'status_fails': True}, {'status_overrides': {'control_bridge_available': False}}):
                # The slider shows what the service holds (the page reads it every two seconds).
                held = str(round(self.footstep()['enhance_strength'] * 100))
                self.page.wait_for("document.getElementById('strength').value === %s" % json.dumps(held),
                                   'the slider at the service\'s %s %%' % held)
                shown = self.js("document.getElementById('strength').value")
                self.after_next_status_read()
                self.set_mock_knobs(**knobs)
                try:
                    self.js(FETCH_SPY + "; document.querySelectorAll('#messages .msg').forEach(m => m.remove())")
                    self.page.click('#strength', 0.7)
                    self.page.wait_for("(b => b.previousElementSibling.contains(document.getElementById('strength')) "
                                       "&& b.textContent.includes('Changing Strength failed: nothing was sent, as the "
                                       "current footstep settings could not be read just before sending'))"
                                       "(document.getElementById('messages'))", 'the refusal under the slider')
                    assert self.sent(FOOTSTEP_PATH) == [], 'sent without the current settings: %r' % knobs
                    assert self.js("document.getElementById('strength').value") == shown, 'the slider kept its move'
                    if knobs.get('status_fails'):
                        self.page.screenshot(self.artifacts / 'web-ui-footstep-not-sent.png')
                finally:
                    self.set_mock_knobs(status_fails=False, status_overrides={})
        self.put_footstep(False, 0.5)
        self.wait_state('enhancing')

    def test_other_endpoint_selected(self):
        """The effect bound and loaded for one endpoint, another one selected: the result box and
        the checklist describe the endpoint in use and say so; the effect chain shows our effect by
        name; a level that stays at 0 gets its explanation."""
        self.ensure_bound_and_loaded()
        status = self.service.json('/api/v1/status')
        first = status['apo_binding']['endpoint_id']
        first_name = self.endpoint_name(first)
        other = next(e for e in self.service.json('/api/v1/devices')['render'] if e['id'] != first)
        self.page.wait_for("[...document.querySelectorAll('#binding-chain .tag')].some(t => "
                           "t.textContent === 'Pelwark footstep effect' && t.title === %s)"
                           % json.dumps(status['apo_host']['render_clsid']), 'our effect by name in the chain')
        # Binding again without a restart: success shown as success, in the page's own words.
        if self.js("document.getElementById('restart-audio').checked"):
            self.page.click('label.switch:has(#restart-audio)')
        self.page.click('#bind')
        self.page.wait_for("document.querySelectorAll('#bind-result li').length === 2", 'the binding result')
        lines = self.bind_result_lines()
        assert lines[0][0] == 'ok' and lines[0][1].startswith('Bound: the effect is in the effect chain of ' +
                                                              first_name), lines
        assert lines[0][2] == 'endpoint was already bound' and 'endpoint was' not in lines[0][1], lines
        assert lines[1][0] == 'maybe' and 'not restarted' in lines[1][1], lines
        self.set_field('#render-endpoint', other['id'])
        self.page.wait_for("document.getElementById('binding-endpoint').title === %s" % json.dumps(other['id']),
                           'the status of the other endpoint')
        self.page.wait_for("document.getElementById('bind-result').textContent === ''",
                           'the result about the first endpoint to leave')
        self.check_claims_match_status()
        health = self.text('#health')
        assert 'Effect not bound to ' + other['name'] in health, health
        assert 'the effect is bound to ' + first_name in health, health
        self.page.wait_for("document.getElementById('level-note').textContent.includes('reports no level')",
                           'the explanation of a level that stays at 0')
        self.page.screenshot(self.artifacts / 'web-ui-other-endpoint.png')
        self.page.click('label.switch:has(#restart-audio)')
        self.set_field('#render-endpoint', first)
        self.page.wait_for("document.getElementById('binding-endpoint').title === %s" % json.dumps(first),
                           'the first endpoint back in use')
        self.check_claims_match_status()

    def test_page_after_unbind(self):
        """Enhancing with the effect loaded, then unbound with a restart: success shown as success, and
        the page stops claiming the last lock's diagnostics, which stay in the status."""
        self.ensure_bound_and_loaded()
        self.put_footstep(False, 1)
        self.check_claims_match_status()
        self.page.wait_for("document.getElementById('health').textContent.includes('Footstep engine active')",
                           'the engine shown active')
        if not self.js("document.getElementById('restart-audio').checked"):
            self.page.click('label.switch:has(#restart-audio)')
        self.page.click('#unbind')
        self.page.wait_for("document.querySelectorAll('#bind-result li').length === 2", 'the unbinding result',
                           timeout=90)
        lines = self.bind_result_lines()
        assert [kind for kind, _, _ in lines] == ['ok', 'ok'], lines
        assert lines[0][1].startswith('Unbound: the effect is no longer in the effect chain of '), lines
        assert lines[1][1] == 'Windows audio restarted.' and lines[1][2] == 'audio stack restarted', lines
        self.wait_until(lambda: not self.service.json('/api/v1/status')['audio_engine']['apo_loaded'],
                        'the audio engine to run without the effect', timeout=60)
        self.check_claims_match_status()
        assert 'plays unprocessed' in self.text('#headline-detail'), self.text('#headline-detail')

    def test_dead_engine(self):
        """The audio engine process dies: the page says that no sound plays and offers the restart,
        says a failed restart in its own words, and a restart that works brings the engine back. On
        the road the stand-in's process is killed (only with --road-command)."""
        if self.mock:
            self.set_mock_knobs(engine_running=False, restart_fails=True)
        elif self.road_command:
            self.road('kill-engine')
            self.wait_until(lambda: not self.service.json('/api/v1/status')['audio_engine']['running'],
                            'the service to see the engine process gone')
        else:
            raise Skip('needs --road-command to kill the road\'s audio engine')
        self.page.wait_for("document.getElementById('headline').textContent === %s" % json.dumps(ENGINE_DOWN),
                           'the page to say that the audio engine is not running')
        self.check_claims_match_status()
        self.page.screenshot(self.artifacts / 'web-ui-engine-down.png')
        if self.mock:
            self.page.click('#restart-now')
            self.page.wait_for("document.querySelectorAll('#bind-result li.no').length === 1",
                               'the failed restart in the result box')
            line = self.bind_result_lines()[0]
            # As when the stand-in's service process died: the service no longer responds, and a new start
            # of the road is what mends it.
            assert line[1] == 'Restarting Windows audio failed (0x80070425, the service cannot take that request ' \
                'now): the Windows audio service is not ' \
                'responding: it did not take the request to stop. On the demo road, stop the road and run it again ' \
                '(bash scripts/demo.sh stop, then bash scripts/run.sh); on Windows, restart the computer.' and \
                line[2] == 'Audiosrv did not accept the stop request', line
            self.page.wait_for("[...document.querySelectorAll('#messages .msg.error')].some(m => "
                               "m.textContent.includes('is not responding'))",
                               'the failure said where the user pressed')
            # The headline gives the failure's advice, no longer the invitation that just failed.
            self.page.wait_for("document.getElementById('headline-detail').textContent.includes("
                               "'Restarting Windows audio failed (0x80070425, the service cannot take that "
                               "request now): the Windows audio service is not responding')",
                               'the advice in the headline')
            assert 'Press Restart' not in self.text('#headline-detail'), self.text('#headline-detail')
            self.shoot('restart-failed')
            self.set_mock_knobs(restart_fails=False)
        self.page.wait_for("!document.getElementById('restart-now').disabled", 'the restart offered again')
        self.page.click('#restart-now')
        self.page.wait_for("document.getElementById('bind-result').textContent.includes('Windows audio restarted')",
                           'the restart to work', timeout=90)
        self.wait_until(lambda: self.service.json('/api/v1/status')['audio_engine']['running'],
                        'the audio engine process back', timeout=60)
        self.page.wait_for("document.getElementById('headline').textContent !== %s && "
                           "document.getElementById('restart-now').hidden" % json.dumps(ENGINE_DOWN),
                           'the page to follow the engine back')
        self.check_claims_match_status()

    def test_mute_read_back(self):
        """A mute that Windows does not keep (Wine keeps it per interface; the mock on request) fails
        and the page says so; a mute that is kept shows as such."""
        if self.mock:
            self.set_mock_knobs(mute_applies=False)
        self.page.wait_for("!document.getElementById('mute').disabled", 'the mute button')
        before = self.service.json('/api/v1/status')['render']['muted']
        label = self.text('#mute')
        self.page.click('#mute')
        note = 'The mute change did not take effect: Windows endpoint mute update failed.'
        self.page.wait_for("document.getElementById('volume-state').textContent === %s || "
                           "document.getElementById('mute').textContent !== %s" % (json.dumps(note), json.dumps(label)),
                           'the mute change or its failure on the page')
        after = self.service.json('/api/v1/status')['render']['muted']
        if after == before:
            assert (self.text('#volume-state'), self.text('#mute')) == (note, label)
        else:
            self.page.wait_for("document.getElementById('mute').textContent === %s"
                               % json.dumps('Unmute' if after else 'Mute'), 'the button to follow the endpoint')
            self.page.click('#mute')  # as it was
            self.wait_until(lambda: self.service.json('/api/v1/status')['render']['muted'] == before,
                            'the mute to be undone')
        if self.mock:
            assert after == before, 'the mock was to refuse the mute'
            self.set_mock_knobs(mute_applies=True)

    # -- the overview's states ---------------------------------------------------------------------

    def road(self, action):
        """One of road_test.py's actions on the running road (--road-command)."""
        subprocess.run(shlex.split(self.road_command.replace('{action}', action)), check=True)

    def state(self):
        return self.js("document.getElementById('headline').dataset.state")

    def checklist(self):
        return re.sub(r'measured gain -?[\d.]+ dB', 'measured gain', self.text('#health'))

    def engine_settled(self):
        """On the road, after a restart: waits until the new audio engine process has read the binding
        (it does so once), so that a binding changed next waits for the next restart, as on Windows."""
        if not self.mock and self.road_command:
            self.road('engine-settled')

    def read_now(self):
        """Has the page read the status and the endpoints at once, as it does when it comes to the front,
        not at its next poll (every two and three seconds). A read under way is followed by another."""
        self.js("document.dispatchEvent(new Event('visibilitychange'))")

    def wait_state(self, state, timeout=WAIT_SECONDS):
        try:
            self.page.wait_for("document.getElementById('headline').dataset.state === %s" % json.dumps(state),
                               'the overview in the state %r' % state, timeout=timeout)
        except AssertionError as error:
            raise AssertionError('%s; it shows %r: %r' % (error, self.state(), self.text('#headline')))

    def shoot(self, name, page=None):
        """Screenshots of a page at 1366 and 390 px, each width checked by axe-core."""
        page = page or self.page
        page.evaluate("document.querySelectorAll('#messages .msg').forEach(m => m.remove())")
        try:
            for width in (1366, 390):
                page.resize(width, 900)
                page.evaluate(NEXT_FRAME)
                page.screenshot(self.artifacts / ('web-ui-%s-%d.png' % (name, width)))
                self.check_accessible('%s-%d' % (name, width), page)
        finally:
            page.resize(1280, 900)

    def post_binding(self, endpoint_id, attach, restart):
        status, data = self.service.call('POST', '/api/v1/render/apo',
                                         {'attach': attach, 'restart_audio': restart, 'endpoint_id': endpoint_id})
        assert status == 200, (status, data)
        return json.loads(data)

    def select_render(self, endpoint_id):
        status, data = self.service.call('PUT', '/api/v1/devices/render', {'endpoint_id': endpoint_id})
        assert status == 200, (status, data)

    def sent(self, path):
        """The bodies of what the page sent to path since FETCH_SPY was installed."""
        return [json.loads(r['body']) if r['body'] else None
                for r in self.js('window.__sent || []') if r['path'] == path]

    def after_next_status_read(self):
        """Returns just after the page has read the status: its next read is two seconds away."""
        self.page_reads(['/api/v1/status'], "the page's next status read")

    def make_binding_unreadable(self, unreadable):
        """The binding's chain value of another type, so that reading the binding fails; undone, the
        chain holds the effect again."""
        if self.mock:
            self.set_mock_knobs(status_overrides={'apo_binding': {'bound': False, 'error_code': DATATYPE_WRONG,
                                                                  'chain': []}} if unreadable else {})
        else:
            self.road('spoil-binding' if unreadable else 'mend-binding')

    def test_unbind_without_restart(self):
        """Unbind with Restart Windows audio off: the audio engine keeps the effect loaded, so the
        endpoint keeps playing through it until Windows audio restarts. The page says so, offers the
        restart, and after it says that the endpoint plays unprocessed."""
        self.ensure_bound_and_loaded()
        endpoint = self.service.json('/api/v1/status')['apo_binding']['endpoint_id']
        name = self.endpoint_name(endpoint)
        self.put_footstep(False, 1)
        self.wait_state('enhancing')
        if self.js("document.getElementById('restart-audio').checked"):
            self.page.click('label.switch:has(#restart-audio)')
        self.page.click('#unbind')
        self.wait_state('unbound-loaded')
        status = self.service.json('/api/v1/status')
        assert not status['apo_binding']['bound'] and status['audio_engine']['apo_loaded'], status['audio_engine']
        detail, health = self.text('#headline-detail'), self.text('#health')
        assert name + ' keeps playing through it, enhanced at 100 %, until Windows audio restarts' in detail, detail
        assert 'plays unprocessed' not in detail + health, (detail, health)
        assert 'from before the unbinding: ' + name + ' plays through it' in health, health
        assert self.visible('#restart-now'), 'the restart is not offered'
        self.check_claims_match_status()
        self.shoot('unbound-still-loaded')
        self.page.click('label.switch:has(#restart-audio)')
        self.page.click('#restart-now')
        self.page.wait_for("document.getElementById('bind-result').textContent.includes('Windows audio restarted')",
                           'the restart', timeout=90)
        self.wait_until(lambda: not self.service.json('/api/v1/status')['audio_engine']['apo_loaded'],
                        'the audio engine to run without the effect', timeout=60)
        self.wait_state('unbound')
        self.engine_settled()
        assert name + ' plays unprocessed' in self.text('#headline-detail'), self.text('#headline-detail')
        assert not self.service.json('/api/v1/status')['apo_binding']['bound'], 'the restart bound the effect again'
        self.check_claims_match_status()

    def test_restart_sends_binding_read_afresh(self):
        """Restart Windows audio goes through the binding route, so it restates the binding: as read
        just before it is sent, not as the page last saw it (up to two seconds old), and not at all
        when the binding cannot be read."""
        self.effect_unbound_and_unloaded()
        endpoint = self.service.json('/api/v1/status')['apo_binding']['endpoint_id']
        self.js(FETCH_SPY)
        self.post_binding(endpoint, True, restart=False)
        self.wait_state('bound-not-loaded')
        # Another client unbinds the endpoint just after the page's last look, and the user presses Restart.
        self.after_next_status_read()
        self.post_binding(endpoint, False, restart=False)
        self.js("document.getElementById('restart-now').click()")
        self.page.wait_for("document.getElementById('bind-result').textContent.includes('Windows audio restarted')",
                           'the restart', timeout=90)
        sent = self.sent('/api/v1/render/apo')
        assert sent == [{'attach': False, 'restart_audio': True, 'endpoint_id': endpoint}], sent
        assert not self.service.json('/api/v1/status')['apo_binding']['bound'], 'the restart bound the effect again'
        self.engine_settled()
        # The binding cannot be read when Restart is pressed: nothing is sent, and the page says why.
        self.post_binding(endpoint, True, restart=False)
        self.wait_state('bound-not-loaded')
        self.after_next_status_read()
        self.make_binding_unreadable(True)
        try:
            self.js(FETCH_SPY)
            self.js("document.getElementById('restart-now').click()")
            self.page.wait_for("document.getElementById('bind-result').textContent.includes('not restarted')",
                               'the refusal in the result box')
            result = self.text('#bind-result')
            assert 'could not be read (0x8007070C, invalid data type)' in result and 'none was sent' in result, \
                result
            assert self.sent('/api/v1/render/apo') == [], 'the page sent a binding it could not read'
            self.wait_state('binding-unknown')
            self.shoot('binding-unreadable')
        finally:
            self.make_binding_unreadable(False)
        assert self.service.json('/api/v1/status')['apo_binding']['bound'], 'the binding changed'
        self.post_binding(endpoint, False, restart=True)
        self.wait_state('unbound', timeout=60)
        self.engine_settled()

    def test_two_endpoints_bound(self):
        """Both playback endpoints bound and the effect loaded: the status does not say which endpoint
        the loaded effect serves, so the page claims processing for neither, whichever is chosen."""
        render = self.service.json('/api/v1/devices')['render']
        first = self.service.json('/api/v1/status')['apo_binding']['endpoint_id']
        second = next(e['id'] for e in render if e['id'] != first)
        self.put_footstep(False, 1)
        self.post_binding(first, True, restart=False)
        self.post_binding(second, True, restart=True)
        self.wait_until(lambda: self.service.json('/api/v1/status')['audio_engine']['apo_loaded'],
                        'the effect loaded in the audio engine', timeout=90)
        for endpoint in (second, first):
            self.set_field('#render-endpoint', endpoint)
            self.page.wait_for("document.getElementById('binding-endpoint').title === %s" % json.dumps(endpoint),
                               'the status of the endpoint chosen')
            self.wait_state('bound-shared')
            detail, health = self.text('#headline-detail'), self.text('#health')
            assert 'does not say which' in detail and 'are raised' not in detail, detail
            assert 'does not say which of' in health, health
            self.check_claims_match_status()
            if endpoint == second:
                # No program reported playing there: all that is known (Wine reports none at all).
                self.page.wait_for("document.getElementById('sessions').textContent === 'none reported'",
                                   'the sessions of the endpoint chosen')
                self.shoot('two-endpoints-bound')
        self.post_binding(second, False, restart=False)
        self.wait_state('enhancing')

    def test_service_gone(self):
        """The control service stops: the overview says so, keeps the last state marked as the last one
        read, and every control that needs the service waits, on the Overview and the Advanced page
        alike; all come back as they were when the service answers again. (A page in a background tab
        does not poll: each is brought to the front to be looked at.)"""
        if not self.mock and not self.road_command:
            raise Skip('needs --road-command to stop and start the control service')
        advanced = self.page.browser.new_page(1280, 900)
        try:
            advanced.navigate(self.base + '/advanced.html?token=' + urllib.parse.quote(self.token))
            advanced.wait_for("document.getElementById('link-state').textContent === 'Connected' && "
                              "!document.getElementById('bypass-all').disabled", 'the advanced page')
            self.page_reads(['/api/v1/render/effects/eq', '/api/v1/eq/presets', '/api/v1/debug/capture/ready'],
                            'its first reads of the EQ, the presets and the export', advanced, anew=False)
            advanced_before = advanced.evaluate(ENABLED_CONTROLS)
            self.page.call('Page.bringToFront')
            self.page.wait_for("document.getElementById('link-state').textContent === 'Connected' && "
                               "!document.getElementById('render-endpoint').disabled", 'the overview')
            # A state that holds still (alike before and after a reading of status and endpoints; the
            # measured gain moves with the sound), then the service stops.
            checklist = None
            while checklist != self.checklist():
                checklist = self.checklist()
                self.page_reads(['/api/v1/status', '/api/v1/devices'], 'the status and the endpoints read again')
            before = self.js(ENABLED_CONTROLS)
            if self.mock:
                self.set_mock_knobs(silent=True)
            else:
                self.road('stop-service')
            self.wait_state('no-answer')
            self.page.wait_for("document.getElementById('link-state').textContent === 'Offline'", 'the pill')
            detail = self.text('#headline-detail')
            read_at = re.search(r'Below, marked "Last known": the last state it reported, at (\d\d:\d\d:\d\d)\.',
                                detail)
            assert read_at, detail
            assert self.checklist() == checklist, 'the last state was not kept'
            # Each card says that what it shows is the last state known, and when it was read; its text
            # stays readable (axe-core's contrast check in the screenshots below).
            marks = self.js("[...document.querySelectorAll('main .card')].map(c => "
                            "(c.querySelector('.last-known') || {}).textContent)")
            assert marks == ['Last known state, read at ' + read_at.group(1)] * len(marks), marks
            usable = self.js(ENABLED_CONTROLS)
            assert usable == [], 'controls usable without the service: %r' % usable
            assert self.js("(p => p.scrollWidth <= p.clientWidth)(document.getElementById('link-state'))")
            self.shoot('service-gone')
            advanced.call('Page.bringToFront')
            advanced.wait_for("document.getElementById('link-state').textContent === 'Offline'", 'the advanced pill')
            usable = advanced.evaluate(ENABLED_CONTROLS)
            needs_service = {'algorithm-apply', 'bypass-all', 'eq-read', 'eq-apply', 'preset-refresh', 'preset-load',
                             'preset-save', 'preset-delete', 'capture-start', 'capture-stop', 'capture-export',
                             'capture-check', 'capture-download'}
            assert not needs_service & set(usable), 'advanced controls usable without the service: %r' % (
                needs_service & set(usable))
            assert {'eq-flat', 'preset-name', 'Band 1 type', 'output-trim'} <= set(usable), usable
            marked = advanced.evaluate("['diag-groups', 'capture-ready'].map(id => "
                                       "document.getElementById(id).previousElementSibling.className)")
            assert marked == ['last-known'] * 2, marked
            banner = advanced.evaluate("(b => b && b.textContent)(document.getElementById('offline-banner'))")
            assert banner and 'does not answer' in banner and \
                'marked "Last known" are the last it reported' in banner, banner
            self.shoot('service-gone-advanced', advanced)
        finally:
            if self.mock:
                self.set_mock_knobs(silent=False)
            elif self.road_command:
                self.road('start-service')
        try:
            advanced.wait_for("document.getElementById('link-state').textContent === 'Connected'",
                              'the advanced page back', timeout=60)
            assert not advanced.evaluate("document.getElementById('offline-banner') || "
                                         "document.querySelector('.last-known')"), 'the notice stayed'
            self.wait_controls(advanced, advanced_before, 'the advanced page\'s controls back as they were')
        finally:
            advanced.close()
        self.page.call('Page.bringToFront')
        self.wait_connected()
        self.page.wait_for("document.body.dataset.stale === '' && !document.querySelector('.last-known')",
                           'the state current again')
        self.wait_controls(self.page, before, 'the controls back as they were')
        self.check_claims_match_status()

    def test_overview_state_table(self):
        """Every row of the overview's table of states, made on the mock: the row shown, the action
        offered under the headline, what the sentences claim; screenshots at 1366 and 390 px."""
        if not self.mock:
            raise Skip('the mock makes the states the road cannot (error codes, a failing status)')
        mock = mock_service
        unloaded = {'running': True, 'apo_loaded': False, 'algorithm_loaded': False, 'apo_module_path': ''}

        def reset():
            self.set_mock_knobs(silent=False, engine_running=True, restart_fails=False, status_fails=False,
                                no_fx_key=False, status_overrides={})
            for endpoint in (mock.RENDER2_ID, mock.RENDER_ID):
                self.post_binding(endpoint, False, restart=endpoint == mock.RENDER_ID)
            self.select_render(mock.RENDER_ID)
            self.put_footstep(False, 0.5)

        def bound(restart=True, *more):
            for endpoint in more:
                self.post_binding(endpoint, True, restart=False)
            self.post_binding(mock.RENDER_ID, True, restart=restart)

        def overrides(**sections):
            return lambda: (bound(), self.set_mock_knobs(status_overrides=sections))

        def unbound_after_loading():
            bound()
            self.post_binding(mock.RENDER_ID, False, restart=False)

        def elsewhere():
            bound()
            self.select_render(mock.RENDER2_ID)

        def restart_audio(on):
            if self.js("document.getElementById('restart-audio').checked") != on:
                self.page.click('label.switch:has(#restart-audio)')

        def unbound_here_still_bound_there():
            # The page's own unbinding without a restart while another endpoint holds the effect too:
            # which endpoint the loaded effect serves is not known, so neither is what this one plays.
            bound(True, mock.RENDER2_ID)
            self.wait_state('bound-shared')
            restart_audio(False)
            try:
                self.page.click('#unbind')
                self.page.wait_for("document.getElementById('bind-result').textContent.includes('Unbound')",
                                   'the unbinding')
            finally:
                restart_audio(True)

        def keyless(**knobs):
            # The endpoint in use without effect settings (no FxProperties key), as the page chose it.
            self.set_mock_knobs(no_fx_key=True, **knobs)
            self.set_field('#render-endpoint', mock.RENDER2_ID)

        no_endpoint = {'endpoint_id': '', 'bound': False, 'fx_key_present': False, 'error_code': -2147024809,
                       'chain': []}
        engine_off = {'pipeline_mode': 1, 'last_algorithm_error': 7}
        # id, setup, action offered, texts the headline or its detail hold, texts the checklist holds,
        # texts none of them may hold
        rows = [
            ('unbound', lambda: None, None, ['Enhancement is on, but the effect is bound nowhere', 'plays unprocessed',
                                             'Bind it under Effect binding'], [], []),
            ('unbound', lambda: self.post_binding(mock.RENDER2_ID, True, restart=False), None,
             ['Enhancement is on, but the effect is not bound here', 'or choose ' + mock.MARKUP_ENDPOINT_NAME], [],
             ['bound nowhere']),
            ('bound-not-loaded', lambda: bound(False), 'restart', ['has not loaded it yet'], [], []),
            ('enhancing', bound, None, ['are raised at 50 % strength'],
             ['Footstep engine active at 44.1 kHz, between the effect\'s conversions from and to the '
              'endpoint\'s 48 kHz',
              'enhancing at 50 %, measured gain 0.0 dB'], ['48000 Hz']),
            ('zero', lambda: (bound(), self.put_footstep(False, 0)), None,
             ['the footstep engine raises nothing; the EQ, output trim and limiter still apply',
              'softens the highest frequencies'], ['on at 0 %, no enhancement'], ['does not change', 'unchanged']),
            ('bypass', lambda: (bound(), self.put_footstep(True, 0.5)), None,
             ['with enhancement off: the EQ still applies when it is on, and the conversion from 48 to 44.1 kHz and '
              'back softens the highest frequencies'], ['Effect applied: enhancement off'],
             ['without enhancement', 'does not change']),
            ('bypass', lambda: (bound(), self.put_footstep(True, 0.5), self.set_mock_knobs(status_overrides={
                'apo_diagnostics': {'sample_rate': 44100, 'lock_input_sample_rate': 44100}})), None,
             ['only the EQ still applies, when it is on'], ['at 44.1 kHz, the endpoint\'s own rate'], ['softens']),
            ('pass-through', lambda: (bound(), self.put_footstep(False, 0.5, True)), 'end-pass-through',
             ['skipped for all audio'], ['Effect applied: pass-through'], []),
            ('no-engine', overrides(apo_diagnostics={'pipeline_mode': 3, 'last_algorithm_error': 8}), 'restart',
             ['The engine failed (error 8: an unexpected failure in the engine)',
              'Press Restart Windows audio to start it again'],
             ['Footstep engine failed (error 8: an unexpected failure in the engine)'], ['are raised']),
            # The weights file gone at the last lock: the effect takes the settings but raises nothing.
            ('no-engine', overrides(apo_diagnostics=engine_off, apo_host={'algorithm_present': False,
                                                                           'weights_file_present': False}), None,
             ['the footstep engine is not running', 'The engine\'s weights file (model_weights.bin) is missing beside '
              'the effect library in ' + mock.APO_DLL_PATH.rpartition('\\')[0],
              'Put a weights file there'],
             ['Effect set to 50 %, which it cannot apply without the footstep engine'],
             ['enhancing', 'Footstep engine active', 'are raised', 'nrx.dll']),
            ('no-engine', overrides(apo_diagnostics=dict(engine_off, last_algorithm_error=4)), 'restart',
             ['The engine refused its weights file, model_weights.bin in', '(error 4: rejected)',
              'Put a valid weights file in its place'],
             ['without the footstep engine: the engine refused its weights file'], ['enhancing', 'are raised']),
            ('bound-shared', lambda: bound(True, mock.RENDER2_ID), None, ['does not say which of them'],
             ['does not say which of'], ['are raised']),
            ('bound-elsewhere', elsewhere, None, ['does not say which endpoint the loaded effect serves'],
             ['the effect is bound to Speakers (Realtek Audio)'], ['plays unprocessed']),
            ('bound-elsewhere', unbound_here_still_bound_there, None,
             ['does not say which endpoint the loaded effect serves'], ['the effect is bound to ' +
                                                                        mock.MARKUP_ENDPOINT_NAME],
             ['plays unprocessed', 'keeps playing through it', 'plays through it until']),
            ('unbound-loaded', unbound_after_loading, 'restart',
             ['the endpoint it was loaded for keeps playing through it until Windows audio restarts'],
             ['from before the unbinding'], ['plays unprocessed']),
            ('binding-unknown',
             overrides(apo_binding={'bound': False, 'error_code': DATATYPE_WRONG, 'chain': []}), None,
             ['could not be read (0x8007070C, invalid data type)'], ['could not be read'],
             ['plays unprocessed', 'Effect not bound', 'from before the unbinding']),
            ('binding-unknown', keyless, None, ['has no effect settings (FxProperties) in the registry, so the effect '
                                                'cannot be bound to it. Choose another Playback endpoint.'],
             ['could not be read (-2147024894 (0x80070002, file not found))'], ['plays unprocessed']),
            ('no-endpoint', overrides(apo_binding=no_endpoint), None,
             ['no active playback endpoint'], ['No playback endpoint in use'], ['plays unprocessed']),
            ('engine-unknown', overrides(audio_engine=dict(unloaded, error_code=-2147024891)), None,
             ['could not look into the Windows audio engine (0x80070005, access denied)'],
             ['could not be checked'],
             ['plays unprocessed', 'Effect loaded', 'are raised']),
            ('engine-down', lambda: (bound(), self.set_mock_knobs(engine_running=False)), 'restart',
             ['no sound plays on any endpoint'], ['not running'], ['plays unprocessed']),
            ('engine-down', lambda: self.set_mock_knobs(engine_running=False), 'restart',
             ['Press Restart Windows audio to start it again'], ['Effect not bound'], ['plays unprocessed']),
            # The restart goes through the binding of the endpoint in use: without one it cannot run.
            ('engine-down', lambda: self.set_mock_knobs(engine_running=False, status_overrides={
                'apo_binding': no_endpoint}), None, ['Windows reports none', 'stop the road and run it again'],
             ['No playback endpoint in use'], ['Press Restart']),
            ('engine-down', lambda: keyless(engine_running=False), None,
             ['has no effect settings (FxProperties) in the registry', 'choose another Playback endpoint to restart '
              'it from there'], [], ['Press Restart']),
            ('status-failed', lambda: (bound(), self.wait_state('enhancing'), self.set_mock_knobs(status_fails=True)),
             None, ['The status could not be built. ', 'Below, marked "Last known": the last state it read'],
             ['Effect bound to'], []),
            ('no-answer', lambda: (bound(), self.wait_state('enhancing'), self.set_mock_knobs(silent=True)), None,
             ['Below, marked "Last known": the last state it reported'], ['Effect bound to'], []),
        ]
        def said():
            return self.text('#headline') + ' ' + self.text('#headline-detail'), self.text('#health')

        walked = set()
        shots = {}
        try:
            for state, setup, action, in_detail, in_health, nowhere in rows:
                reset()
                self.read_now()
                self.wait_state('unbound')
                setup()
                self.read_now()
                self.wait_state(state)
                try:
                    self.wait_until(lambda: (lambda detail, health: all(t in detail for t in in_detail) and
                                             all(t in health for t in in_health))(*said()), 'the texts of ' + state)
                except AssertionError:
                    raise AssertionError('%s: %r / %r' % ((state,) + said()))
                detail, health = said()
                what = '%s: %r / %r' % (state, detail, health)
                assert not any(t in detail + health for t in nowhere), what
                offered = [a for a in ('restart', 'end-pass-through') if self.visible('#%s' % (
                    'restart-now' if a == 'restart' else a))]
                assert offered == ([action] if action else []), (state, offered)
                if state not in ('status-failed', 'no-answer'):
                    self.check_claims_match_status()
                shots[state] = shots.get(state, 0) + 1
                self.shoot('state-' + state + ('-%d' % shots[state] if shots[state] > 1 else ''))
                walked.add(state)
            # Binding it anyway: the binder's answer advises to run the service elevated, which it does;
            # the page gives the real cause, once, and keeps the service's words in the tooltip. A Restart
            # pressed there (not offered: the page is made to) sends nothing and says what to do.
            reset()
            keyless()
            self.wait_state('binding-unknown')
            self.page.click('#bind')
            self.page.wait_for("document.querySelectorAll('#bind-result li.no').length === 1", 'the failed binding')
            [(_, text, raw)] = self.bind_result_lines()
            assert text == 'Binding did not take: \u2068' + mock.MARKUP_ENDPOINT_NAME + '\u2069 has no effect ' \
                'settings (FxProperties) in the registry, so the effect cannot be bound to it. Choose another ' \
                'Playback endpoint.' and raw == mock.FX_KEY_NOT_OPENED, (text, raw)
            assert self.errors_shown() == [], 'said twice, under Bind too: %r' % self.errors_shown()
            self.shoot('bind-without-effect-settings')
            self.js(FETCH_SPY)
            self.js("document.getElementById('restart-now').click()")
            self.page.wait_for("document.getElementById('bind-result').textContent.includes('not restarted')",
                               'the refusal in the result box')
            result = self.text('#bind-result')
            assert 'has no effect settings' in result and 'Choose another Playback endpoint' in result and \
                'try again' not in result, result
            assert self.sent('/api/v1/render/apo') == [], 'the page sent a binding it could not read'
        finally:
            reset()
        # The session rows: a page opened with a wrong token, or without one. The advice names this
        # page's own address.
        for token, state in (('0' * 48, 'token-refused'), (None, 'token-missing')):
            page = self.page.browser.new_page(1280, 900)
            try:
                page.navigate(self.base + '/' + ('?token=' + token if token else ''))
                page.wait_for("document.getElementById('headline').dataset.state === %s" % json.dumps(state), state)
                detail = page.evaluate("document.getElementById('headline-detail').textContent")
                assert self.base + '/?token= followed by its token' in detail and 'PORT' not in detail, detail
                assert page.evaluate("document.getElementById('health').children.length") == 0
                self.shoot('state-' + state, page)
                walked.add(state)
            finally:
                page.close()
        table = set(self.js('PelwarkOverview.states'))
        assert walked == table, 'rows of the table not walked: %r' % (table - walked)
        self.wait_state('unbound')


    def test_layout_at_common_widths(self):
        """Nothing wider than the window; the pill and the chosen playback endpoint are not cut."""
        measure = '''(() => {
          const s = document.getElementById('render-endpoint'), cs = getComputedStyle(s);
          const c = document.createElement('canvas').getContext('2d');
          c.font = cs.font;
          const room = s.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - 20;
          const pill = document.getElementById('link-state');
          return {overflow: document.documentElement.scrollWidth - window.innerWidth,
                  pillCut: pill.scrollWidth > pill.clientWidth,
                  selectCut: c.measureText(s.selectedOptions[0].textContent).width > room};
        })()'''
        try:
            for width in (1366, 1024, 800, 390):
                self.page.resize(width, 900)
                layout = self.js(measure)
                assert layout['overflow'] <= 0 and not layout['pillCut'], (width, layout)
                assert width < 800 or not layout['selectCut'], (width, layout)
        finally:
            self.page.resize(1280, 900)

    def test_overview_accessible(self):
        """The overview with the effect enhancing, as web-ui-overview.png: axe-core finds nothing."""
        self.ensure_bound_and_loaded()
        self.put_footstep(False, 0.5)
        self.wait_state('enhancing')
        self.page.screenshot(self.artifacts / 'web-ui-overview.png')
        self.check_accessible('overview')

    def test_advanced_accessible(self):
        """The Advanced page with a band in the EQ editor and the effect enhancing, as
        web-ui-advanced.png: axe-core finds nothing."""
        self.edit_peak_at_1k()
        self.page.wait_for("document.querySelectorAll('.diag-list span').length > 100", 'the diagnostics')
        self.page.screenshot(self.artifacts / 'web-ui-advanced.png')
        self.check_accessible('advanced')

    def test_advanced_keeps_token(self):
        self.follow_link('nav a[href="/advanced.html"]')
        self.wait_connected()
        assert 'advanced.html' in self.js('location.pathname')
        self.page.wait_for("document.querySelectorAll('#eq-bands tr').length === 15", 'the band table')

    def test_preset_save_and_load(self):
        self.edit_peak_at_1k()
        self.page.type_into('#preset-name', TEST_PRESET)
        self.page.click('#preset-save')
        self.page.wait_for('[...document.querySelectorAll("#preset-list option")].some(o => o.value === %s)'
                           % json.dumps(TEST_PRESET), 'the saved preset in the list')
        stored = self.service.json('/api/v1/eq/presets/' + urllib.parse.quote(TEST_PRESET))
        assert stored['bands'][0] == {'type': 1, 'freq_hz': 1000, 'gain_db': 12, 'q': 1}, stored['bands'][0]
        assert stored['bypass'] is False and len(stored['bands']) == 15

        self.page.click('#eq-flat')
        assert self.js("document.querySelector('#eq-bands tr:nth-child(1) select').value") == '0'
        self.set_field('#preset-list', TEST_PRESET)
        assert self.js("document.getElementById('preset-name').value") == TEST_PRESET
        self.page.click('#preset-load')
        self.page.wait_for("document.querySelector('#eq-bands tr:nth-child(1) select').value === '1' && "
                           "document.querySelector('#eq-bands tr:nth-child(1) td:nth-child(4) input').value === '12'",
                           'the loaded preset in the editor')

    def test_curve_drawn(self):
        self.edit_peak_at_1k()
        scan = self.js(CURVE_SCAN)
        assert scan['curve'] > 300, 'no response curve on the canvas: %r' % scan
        # The +12 dB peak at 1 kHz: the curve's highest point sits at 1 kHz on the log axis.
        span = scan['xmax'] - scan['xmin']
        expected = scan['xmin'] + span * math.log(1000 / 20) / math.log(20000 / 20)
        assert abs(scan['peakX'] - expected) < 0.02 * span, 'peak not at 1 kHz: %r' % scan
        assert scan['edgeY'] - scan['peakY'] > 40, 'the peak does not rise above the flat ends: %r' % scan
        # The cookbook designs: known gains at known points.
        gains = self.js('''[
          PelwarkEq.responseDb([{type: 1, freq_hz: 1000, gain_db: 12, q: 1}], 1000),
          PelwarkEq.responseDb([{type: 2, freq_hz: 100, gain_db: 6, q: 0.707}], 20),
          PelwarkEq.responseDb([{type: 3, freq_hz: 8000, gain_db: -9, q: 0.707}], 20000),
          PelwarkEq.responseDb([{type: 7, freq_hz: 1000, gain_db: 0, q: 2}], 1000),
          PelwarkEq.responseDb([{type: 5, freq_hz: 1000, gain_db: 0, q: 0.707}], 1000),
          PelwarkEq.responseDb([{type: 8, freq_hz: 1000, gain_db: 0, q: 3}], 3000),
          PelwarkEq.responseDb([{type: 0, freq_hz: 1000, gain_db: 12, q: 1}], 1000),
          PelwarkEq.responseDb([{type: 1, freq_hz: 1000, gain_db: 6, q: 1}, {type: 1, freq_hz: 1000, gain_db: 6, q: 1}], 1000)
        ]''')
        for got, want, tolerance, what in ((gains[0], 12, 0.01, 'peaking centre'),
                                           (gains[1], 6, 0.3, 'low shelf plateau'),
                                           (gains[2], -9, 0.5, 'high shelf plateau'),
                                           (gains[4], -3.01, 0.05, 'high-pass corner'),
                                           (gains[5], 0, 0.001, 'all-pass'),
                                           (gains[6], 0, 0, 'band off'),
                                           (gains[7], 12, 0.01, 'cascade of two bands')):
            assert abs(got - want) <= tolerance, '%s: %r dB, expected %r' % (what, got, want)
        assert gains[3] < -60, 'notch centre: %r dB' % gains[3]

    def test_eq_apply(self):
        self.edit_peak_at_1k()
        self.page.click('#eq-apply')
        self.wait_until(lambda: self.service.json('/api/v1/render/effects/eq')['bands'][0]['type'] == 1,
                        'the EQ to reach the service')
        eq = self.service.json('/api/v1/render/effects/eq')
        assert eq['bands'][0] == {'type': 1, 'freq_hz': 1000, 'gain_db': 12, 'q': 1}, eq['bands'][0]

    def test_drag_band(self):
        """Dragging the handle of band 1 right and down raises its frequency and lowers its gain."""
        self.edit_peak_at_1k()
        self.js("document.getElementById('eq-canvas').scrollIntoView({block: 'center'})")
        x, y = self.js(HANDLE_SCAN)
        self.page.call('Input.dispatchMouseEvent', {'type': 'mousePressed', 'x': x, 'y': y, 'button': 'left',
                                                    'buttons': 1, 'clickCount': 1})
        for step in range(1, 6):
            self.page.call('Input.dispatchMouseEvent', {'type': 'mouseMoved', 'x': x + 16 * step, 'y': y + 10 * step,
                                                        'button': 'left', 'buttons': 1})
        self.page.call('Input.dispatchMouseEvent', {'type': 'mouseReleased', 'x': x + 80, 'y': y + 50,
                                                    'button': 'left', 'buttons': 0, 'clickCount': 1})
        freq = float(self.js("document.querySelector('#eq-bands tr:nth-child(1) td:nth-child(3) input').value"))
        gain = float(self.js("document.querySelector('#eq-bands tr:nth-child(1) td:nth-child(4) input').value"))
        assert 1000 < freq < 20000 and -30 < gain < 12, 'the drag moved band 1 to %r Hz, %r dB' % (freq, gain)
        assert self.js("document.querySelector('#eq-bands tr:nth-child(1)').classList.contains('selected')")

    def test_preset_with_markup_name(self):
        if not self.markup_preset:
            raise Skip('no listed preset with markup characters in its name was given (--markup-preset)')
        self.page.wait_for('[...document.querySelectorAll("#preset-list option")].some(o => o.textContent === %s)'
                           % json.dumps(self.markup_preset), 'the preset with markup characters in the list')
        assert self.js("document.querySelectorAll('#preset-list *:not(option)').length") == 0

    def test_api_error_shown(self):
        self.page.type_into('#preset-name', MISSING_PRESET)
        self.page.click('#preset-load')
        self.page.wait_for("[...document.querySelectorAll('#messages .msg.error')]"
                           ".some(m => m.textContent.includes('no such preset'))", 'the API error message')

    def test_export_age(self):
        """The export on offer says when it was written: it may be from an earlier run."""
        ready = self.service.json('/api/v1/debug/capture/ready')
        if not ready['ready']:
            raise Skip('no export on offer')
        stamp = time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(ready['written_unix_seconds']))
        self.page.wait_for("document.getElementById('capture-ready').textContent.includes(%s)"
                           % json.dumps('written ' + stamp), 'the time of the export on offer')
        if self.mock:
            assert '(3 days ago)' in self.text('#capture-ready'), self.text('#capture-ready')

    def test_advanced_requests(self):
        """What the algorithm, pass-through and capture controls send (mock only)."""
        if not self.mock:
            raise Skip('what each control sends is read from the mock\'s record')
        for selector, value in (('#output-trim', -3.5), ('#mask-alpha', 0.4), ('#limiter-ceiling', -2),
                                ('#stereo-link', 2)):
            self.set_field(selector, value)
        self.page.click('label[for=mask-smooth]')
        self.expect_request(lambda: self.page.click('#algorithm-apply'), 'PUT', '/api/v1/render/effects/algorithm',
                            {'output_trim_db': -3.5, 'mask_time_alpha': 0.4, 'mask_frequency_smooth': 1,
                             'limiter_enabled': True, 'limiter_ceiling_db': -2, 'stereo_link': 2})
        footstep = self.service.json('/api/v1/status')['footstep']
        self.expect_request(lambda: self.page.click('label.switch:has(#bypass-all)'),
                            'PUT', '/api/v1/render/effects/footstep',
                            {'bypass': footstep['bypass'], 'enhance_strength': footstep['enhance_strength'],
                             'bypass_all': True})
        self.expect_request(lambda: self.page.click('label.switch:has(#bypass-all)'),
                            'PUT', '/api/v1/render/effects/footstep',
                            {'bypass': footstep['bypass'], 'enhance_strength': footstep['enhance_strength'],
                             'bypass_all': False})
        self.set_field('#capture-seconds', 30)
        for action, body in (('start', {'action': 'start', 'seconds': 30}), ('stop', {'action': 'stop'}),
                             ('export', {'action': 'export'})):
            self.expect_request(lambda: self.page.click('#capture-' + action), 'POST', '/api/v1/debug/capture', body)
        self.page.wait_for("document.getElementById('capture-ready').textContent.includes('(just now)') && "
                           "!document.getElementById('capture-download').disabled", 'the new export to be ready')
        self.expect_request(lambda: self.page.click('#capture-download'), 'GET', '/api/v1/debug/capture/download',
                            None)
        saved = self.downloads / 'pelwark-capture-mock.zip'
        self.wait_until(saved.exists, 'the zip saved under the name the service gave')
        assert saved.read_bytes() == mock_service.EMPTY_ZIP

    def test_pass_through_switch_sends_only_itself(self):
        """The Advanced page's pass-through switch sends pass-through with the other two footstep values
        as the service holds them just then, though another client changed them after the page's
        last status read."""
        self.page.wait_for("!document.getElementById('bypass-all').disabled", 'the pass-through switch')
        before = self.footstep()
        sent, now = self.touch_after_other_change({'bypass': not before['bypass'], 'enhance_strength': 0.75},
                                                  lambda: self.page.click('label.switch:has(#bypass-all)'))
        assert sent == dict(now, bypass_all=not now['bypass_all']), sent
        self.wait_until(lambda: self.footstep() == sent, 'the change at the service')
        self.set_pass_through(before['bypass_all'])
        self.put_footstep(before['bypass'], before['enhance_strength'], before['bypass_all'])

    def test_export_age_ticks(self):
        """The age of the export on offer keeps counting while the page stays open, without Check.
        The mock offers an export 55 s old; on the road the case waits for the next minute of the
        export the end-to-end run made."""
        if self.mock:
            self.set_mock_knobs(export_age=55)
            self.page.click('#capture-check')
            self.page.wait_for("document.getElementById('capture-ready').textContent.includes('(just now)')",
                               'the fresh export on offer')
        ready = self.service.json('/api/v1/debug/capture/ready')
        if not ready['ready']:
            raise Skip('no export on offer')
        age = time.time() - ready['written_unix_seconds']
        if age >= 3600:
            raise Skip('the export on offer is an hour old or more')
        label = '(1 minute ago)' if age < 60 else '(%d minutes ago)' % (age // 60 + 1)
        checks = len([r for r in self.mock_requests() if r['path'] == '/api/v1/debug/capture/ready'])
        self.page.wait_for("document.getElementById('capture-ready').textContent.includes(%s)" % json.dumps(label),
                           'the age to reach %s' % label, timeout=60 - age % 60 + 30)
        assert checks == len([r for r in self.mock_requests() if r['path'] == '/api/v1/debug/capture/ready'])

    def set_pass_through(self, on):
        if self.js("document.getElementById('bypass-all').checked") != on:
            self.page.click('label.switch:has(#bypass-all)')
        self.wait_until(lambda: self.service.json('/api/v1/status')['footstep']['bypass_all'] == on,
                        'pass-through %s at the service' % ('on' if on else 'off'))

    def test_export_failure_in_pass_through(self):
        """An export in pass-through fails: the page says in words what failed and what to do, the
        Export button is usable again, and the earlier export kept is offered as such; without one the
        Download button looks as disabled as it is."""
        if not self.effect_loaded():
            raise Skip(EFFECT_NOT_LOADED)
        self.set_pass_through(True)
        self.start_recording(30)
        self.wait_for_audio()  # a moment of pass-through recorded
        self.page.click('#capture-export')
        self.page.wait_for("document.getElementById('capture-ready').textContent.startsWith("
                           "'Export failed: the effect wrote no files.')", 'the failure said on the page', timeout=60)
        self.page.wait_for("document.getElementById('capture-advice').textContent.includes('pass-through skips it')",
                           'what to do about it')
        card = self.text('#capture-state') + self.text('#capture-ready') + self.text('#capture-advice')
        assert 'the last export failed' in card and 'detail code' not in card, card
        assert not self.js("document.getElementById('capture-export').disabled"), 'Export stays greyed'
        download = self.js("(b => [b.disabled, getComputedStyle(b).backgroundColor])"
                           "(document.getElementById('capture-download'))")
        if self.service.json('/api/v1/debug/capture/ready')['ready']:
            assert not download[0] and 'The export on offer is still the earlier one: four WAV files' in \
                self.text('#capture-ready'), (download, self.text('#capture-ready'))
        else:
            assert download[0] and download[1] != 'rgb(61, 220, 151)', 'Download looks enabled: %r' % download
        self.js("document.getElementById('capture-export').scrollIntoView({block: 'center'})")
        self.page.screenshot(self.artifacts / 'web-ui-export-failed.png')
        self.set_pass_through(False)

    def test_preset_name_rule(self):
        """The name rule stands where the name is typed, with the bytes counted; names at its edges
        save; a 64-letter name is shown whole in the list; a name with a right-to-left override does
        not reorder the message around it."""
        self.js("document.getElementById('preset-name').scrollIntoView({block: 'center'})")
        self.page.type_into('#preset-name', '\u00c9' * 40)
        note = self.text('#preset-name-note')
        assert '80 bytes' in note and 'accented' in note, note
        self.page.type_into('#preset-name', 'Night')
        assert self.text('#preset-name-note') == '5 of 64 bytes.', self.text('#preset-name-note')
        # Where the words of each message stand, measured as it comes: it leaves after a few seconds.
        said = self.said_so_far()
        self.js("window.__messageProbe = () => " + WORD_EDGES + "('#messages .msg:first-child span', 'saved')")
        for name in (ACCENTED_PRESET, LONG_PRESET, OVERRIDE_PRESET):
            self.page.type_into('#preset-name', name)
            self.page.click('#preset-save')
            self.page.wait_for('[...document.querySelectorAll("#preset-list option")].some(o => o.value === %s)'
                               % json.dumps(name), 'the preset %r in the list' % name)
        cut = self.js("[...document.querySelectorAll('#preset-list option')].filter(o => o.value === %s)"
                      ".map(o => [o.scrollWidth, o.clientWidth])[0]" % json.dumps(LONG_PRESET))
        assert cut[0] <= cut[1], 'the 64-letter name is cut off in the list: %r' % cut
        edges = self.wait_said(said, 'ok', "t.includes('evil name')", 'the override saved')['probe']
        self.js('window.__messageProbe = null')
        assert edges and edges[0] < edges[1], 'the name reordered the message around it: %r' % edges
        self.page.screenshot(self.artifacts / 'web-ui-presets.png')
        for name in (ACCENTED_PRESET, LONG_PRESET, OVERRIDE_PRESET):
            status, _ = self.service.call('DELETE', '/api/v1/eq/presets/' + urllib.parse.quote(name))
            assert status == 200, (name, status)
        self.page.click('#preset-refresh')

    def test_eq_editor_says_what_it_stores(self):
        """Frequencies shown rounded; a value out of range is replaced and the page says by what; with
        Apply while editing on, Flat reaches the effect (mock)."""
        freqs = self.js("[...document.querySelectorAll('#eq-bands td:nth-child(3) input')].map(i => i.value)")
        assert all(len(f.partition('.')[2]) <= (1 if float(f) < 100 else 0) for f in freqs), freqs
        self.set_field('#eq-bands tr:nth-child(2) select', 1)
        self.set_field('#eq-bands tr:nth-child(2) td:nth-child(4) input', 45)
        assert self.js("document.querySelector('#eq-bands tr:nth-child(2) td:nth-child(4) input').value") == '30'
        assert self.text('#eq-note') == 'Band 2 gain: 45 dB is outside -30 to 30 dB, so 30 dB was set instead.', \
            self.text('#eq-note')
        if not self.mock:
            raise Skip('the rest, Flat sent with Apply while editing, is read from the mock\'s record')
        self.page.click('label.switch:has(#eq-live)')
        sent = self.expect_request(lambda: self.page.click('#eq-flat'), 'PUT', '/api/v1/render/effects/eq', None)
        assert all(band['type'] == 0 for band in sent['bands']) and self.text('#eq-note') == '', sent
        self.page.click('label.switch:has(#eq-live)')

    def test_editors_follow_the_effect(self):
        """Another client changes the EQ, then the algorithm settings. An editor without unapplied edits
        shows the change; with edits it keeps them, says what changed meanwhile, and Apply says which
        of those changes it replaced."""
        eq = self.service.json(EQ_PATH)
        fs = self.service.json('/api/v1/status')['footstep']
        algorithm = {k: fs[k] for k in ALGORITHM_MEMBERS}

        def put(path, body):
            status, data = self.service.call('PUT', path, body)
            assert status == 200, (path, status, data)

        def with_band3(gain):
            bands = [dict(b) for b in eq['bands']]
            bands[2] = {'type': 1, 'freq_hz': 2000, 'gain_db': gain, 'q': 2}
            bands[4] = {'type': 0, 'freq_hz': 1000, 'gain_db': 0, 'q': 0.707}
            return dict(eq, bypass=False, bands=bands)

        band = "document.querySelector('#eq-bands tr:nth-child(%d) %s').value"
        ceiling = -4 if algorithm['limiter_ceiling_db'] == -6 else -6
        link, other_link = algorithm['stereo_link'], (algorithm['stereo_link'] + 1) % 3
        peak = 'Peaking at 2000 Hz, %s dB, Q 2'
        cases = [
            # the read button; the other client's first change and how the editor shows it; the user's
            # edit; the other client's second change, said but not shown; what Apply replaced; the note
            {'read': '#eq-read', 'first': lambda: put(EQ_PATH, with_band3(9)),
             'shown': "%s === '1' && %s === '9' && !document.getElementById('eq-bypass').checked" % (
                 band % (3, 'select'), band % (3, 'td:nth-child(4) input')),
             'edit': lambda: self.set_field('#eq-bands tr:nth-child(5) select', 7),
             'second': lambda: put(EQ_PATH, with_band3(-6)),
             'said': 'Band 3: %s \u2192 %s' % (peak % '+9.0', peak % '-6.0'),
             'replaced': 'Band 3: %s \u2192 %s' % (peak % '-6.0', peak % '+9.0'), 'note': '#eq-meanwhile',
             'apply': '#eq-apply', 'dirty': '#eq-dirty',
             'stored': lambda: [self.service.json(EQ_PATH)['bands'][i] for i in (2, 4)] ==
             [{'type': 1, 'freq_hz': 2000, 'gain_db': 9, 'q': 2}, {'type': 7, 'freq_hz': 1000, 'gain_db': 0,
                                                                    'q': 0.707}]},
            {'read': '#algorithm-reload', 'first': lambda: put(ALGORITHM_PATH, {'limiter_ceiling_db': ceiling}),
             'shown': "document.getElementById('limiter-ceiling').value === '%d' && "
                      "document.getElementById('limiter-ceiling-value').textContent === '%d.0'" % (ceiling, ceiling),
             'edit': lambda: self.set_field('#output-trim', -2.5),
             'second': lambda: put(ALGORITHM_PATH, {'stereo_link': other_link}),
             'said': 'Stereo link: %d \u2192 %d' % (link, other_link),
             'replaced': 'Stereo link: %d \u2192 %d' % (other_link, link), 'note': '#algorithm-state',
             'apply': '#algorithm-apply', 'dirty': '#algorithm-state',
             'stored': lambda: {k: v for k, v in self.service.json('/api/v1/status')['footstep'].items()
                                if k in ('output_trim_db', 'limiter_ceiling_db', 'stereo_link')} ==
             {'output_trim_db': -2.5, 'limiter_ceiling_db': ceiling, 'stereo_link': link}},
        ]
        try:
            for case in cases:
                self.page.click(case['read'])
                self.page.wait_for("document.querySelector('%s').textContent === ''" % case['dirty'],
                                   'no unapplied edits')
                case['first']()
                self.page.wait_for(case['shown'], 'the editor to show the change made elsewhere')
                assert self.text(case['dirty']) == '', self.text(case['dirty'])
                case['edit']()
                case['second']()
                self.page.wait_for("document.querySelector('%s').textContent.includes(%s)"
                                   % (case['note'], json.dumps(case['said'])), 'the change said, not shown')
                assert self.js(case['shown']), 'the editor dropped what it showed'
                if case['read'] == '#eq-read':
                    assert self.js(band % (5, 'select')) == '7', 'the editor dropped the edit'
                    self.js("document.getElementById('eq-canvas').scrollIntoView({block: 'center'})")
                    self.page.screenshot(self.artifacts / 'web-ui-eq-changed-meanwhile.png')
                self.page.click(case['apply'])
                self.page.wait_for("document.querySelector('%s').textContent.includes(%s)"
                                   % (case['note'], json.dumps('replaced what was changed elsewhere meanwhile: ' +
                                                               case['replaced'])), 'Apply to say what it replaced')
                self.wait_until(case['stored'], 'the editor\'s settings at the service')
                self.page.wait_for("document.querySelector('%s').textContent.startsWith('Apply') && "
                                   "!document.querySelector('%s').textContent.includes('not yet applied')"
                                   % (case['note'], case['dirty']), 'the edits applied')
                self.page.click(case['read'])  # the user acts on the card
                self.page.wait_for("document.querySelector('%s').textContent === ''" % case['note'],
                                   'the note gone once the user acts on the card')
        finally:
            put(EQ_PATH, eq)
            put(ALGORITHM_PATH, algorithm)

    def test_narrow_layout(self):
        """At 390 px the band table needs no sideways scroll (Gain and Q of band 15 in view) and the
        diagnostics stay inside their cards, wrapping only between the parts of a value."""
        try:
            self.page.resize(390, 900)
            self.page.wait_for("document.querySelectorAll('.diag-list span').length > 100", 'the diagnostics')
            layout = self.js('''(() => {
              const scroller = document.querySelector('.table-scroll').getBoundingClientRect();
              const last = [...document.querySelectorAll('#eq-bands tr:last-child input')].map(
                i => i.getBoundingClientRect().right);
              // The text's own extent: a text wider than its box spills although the box does not.
              const spill = [...document.querySelectorAll('.diag-list > div')].filter(row => {
                const card = row.closest('section').getBoundingClientRect();
                return [...row.children].some(c => { const range = document.createRange();
                  range.selectNodeContents(c); const r = range.getBoundingClientRect();
                  return r.right > card.right + 0.5 || r.left < card.left - 0.5; });
              }).map(row => row.textContent);
              const headers = [...document.querySelectorAll('table.bands th')].filter(th => {
                const range = document.createRange(); range.selectNodeContents(th);
                return range.getBoundingClientRect().right > th.getBoundingClientRect().right + 0.5;
              }).map(th => th.textContent);
              const t = document.querySelector('.table-scroll');
              const clipped = [...document.querySelectorAll('#eq-bands input')].filter(
                i => i.scrollWidth > i.clientWidth).map(i => i.getAttribute('aria-label') + ': ' + i.value);
              return {overflow: document.documentElement.scrollWidth - window.innerWidth,
                      tableScroll: t.scrollWidth - t.clientWidth,
                      lastRowPastEdge: last.some(right => right > scroller.right + 0.5), clipped, spill, headers};
            })()''')
            assert layout['overflow'] <= 0 and layout['tableScroll'] <= 0 and not layout['lastRowPastEdge'] and \
                not layout['clipped'] and not layout['headers'], layout
            assert not layout['spill'], 'diagnostics spill out of their card: %r' % layout['spill']
            broken = self.js(MID_WORD_BREAKS + "('.diag-list .name, .diag-list .val')")
            assert not broken, 'diagnostics broken inside a word: %r' % broken
            self.page.screenshot(self.artifacts / 'web-ui-advanced-390.png')
            self.check_accessible('advanced-390')
        finally:
            self.page.resize(1280, 900)

    def test_help_page(self):
        self.follow_link('nav a[href="/help.html"]')
        assert self.js("document.querySelector('h1').textContent") == 'Help'
        # The style sheet comes from the script: the page must not render unstyled.
        assert self.js("getComputedStyle(document.body).backgroundColor") == 'rgb(14, 17, 22)'
        self.check_no_page_faults()
        self.check_accessible('help')
        first_step = self.text('main.help ol li')
        assert 'scripts/run.sh' in first_step and 'pelwark_control_demo' in first_step, first_step
        assert '64 bytes' in self.text('main.help'), 'Help does not give the preset name rule in bytes'
        named = self.js("[...document.querySelectorAll('main.help ul:last-of-type b')].map(b => b.textContent)"
                        """.filter(t => !t.startsWith('"'))""")
        assert named, 'the troubleshooting names no control'
        self.follow_link('nav a[href="/"]')
        self.wait_connected()
        controls = self.js("[...document.querySelectorAll('main button, main label')].map(e => e.textContent.trim())")
        missing = [name for name in named if name not in controls]
        assert not missing, 'the troubleshooting names controls the overview does not have: %r' % missing

    def test_session_problems(self):
        """A wrong token, or none: one clear message, every control disabled, nothing sent."""
        wrong = '0' * 48
        for token, title in ((wrong, 'Session token refused'), (None, 'No session token')):
            page = self.page.browser.new_page(1280, 900)
            page.call('Page.addScriptToEvaluateOnNewDocument', {'source': FETCH_SPY})
            try:
                for path in ('/', '/advanced.html'):
                    page.navigate(self.base + path + ('?token=' + token if token and path == '/' else ''))
                    page.wait_for("document.getElementById('link-state').textContent === %s && "
                                  "document.querySelector('main').textContent.includes(%s)"
                                  % (json.dumps(title), json.dumps(title)), 'the message %r on %s' % (title, path))
                    self.after_next_poll_answered(page)  # and the advanced page's own first reads
                    enabled = page.evaluate("[...document.querySelectorAll('main button, main input, main select')]"
                                            ".filter(e => !e.disabled).map(e => e.id || e.tagName)")
                    assert enabled == [], '%s on %s leaves controls enabled: %r' % (title, path, enabled)
                    toasts = page.evaluate("[...document.querySelectorAll('#messages .msg')].map(m => m.textContent)")
                    assert toasts == [], 'more than the one message on %s: %r' % (path, toasts)
                    main = page.evaluate("document.querySelector('main').textContent")
                    assert 'scripts/run.sh (or pelwark_control_demo) printed' in main and \
                        'Reading the status' not in main and 'not read yet' not in main, main
            finally:
                page.close()
        if self.mock:
            sent = [r for r in self.mock_requests() if r['token'] != self.token and r['method'] != 'GET']
            assert not sent, 'the page sent changes without a valid token: %r' % sent
            # The service restarts (with a new token) while the Advanced page waits for it: the refusal of
            # the page's token is an answer, so that is the one thing the page says.
            page = self.page.browser.new_page(1280, 900)
            try:
                page.navigate(self.base + '/advanced.html?token=' + urllib.parse.quote(self.token))
                page.call('Page.bringToFront')
                page.wait_for("document.getElementById('link-state').textContent === 'Connected'", 'the advanced page')
                self.set_mock_knobs(silent=True)
                page.wait_for("!!document.getElementById('offline-banner')", 'the notice that the service is gone')
                self.set_mock_knobs(silent=False, token='b' * 48)
                page.wait_for("document.getElementById('link-state').textContent === 'Session token refused'",
                              'the refused token')
                banners = page.evaluate("[...document.querySelectorAll('main .banner')].map(b => b.textContent)")
                assert len(banners) == 1 and banners[0].startswith('Session token refused'), banners
                self.shoot('service-restarted-advanced', page)
            finally:
                self.set_mock_knobs(silent=False, token=self.token)
                page.close()
                self.page.call('Page.bringToFront')

    def test_preset_delete(self):
        status, _ = self.put_preset(TEST_PRESET)
        assert status == 200, status
        self.refresh_presets_until('[...document.querySelectorAll("#preset-list option")].some(o => o.value === %s)'
                                   % json.dumps(TEST_PRESET), 'the preset in the list')
        self.set_field('#preset-list', TEST_PRESET)
        self.page.click('#preset-delete')
        self.answer_question('#preset-delete', 'Delete?')
        self.page.wait_for('![...document.querySelectorAll("#preset-list option")].some(o => o.value === %s)'
                           % json.dumps(TEST_PRESET), 'the deleted preset to leave the list')
        status, _ = self.service.call('GET', '/api/v1/eq/presets/' + urllib.parse.quote(TEST_PRESET))
        assert status == 404, 'the preset is still stored'

    # -- captures, presets, the EQ and the page itself, said as they are ---------------------------

    def preset_names(self):
        return self.service.json('/api/v1/eq/presets')['presets']

    def put_preset(self, name):
        return self.service.call('PUT', '/api/v1/eq/presets/' + urllib.parse.quote(name), mock_service.default_eq())

    def delete_presets(self, *names):
        for name in names:
            self.service.call('DELETE', '/api/v1/eq/presets/' + urllib.parse.quote(name))
        self.page.click('#preset-refresh')

    def refresh_presets_until(self, condition_js, what):
        self.page.click('#preset-refresh')
        self.page.wait_for(condition_js, what)

    def option_labels(self):
        return self.js("Object.fromEntries([...document.querySelectorAll('#preset-list option')]"
                       ".map(o => [o.value, o.textContent]))")

    def note(self):
        return self.text('#preset-name-note')

    def preset_puts(self, since):
        return [r['path'] for r in self.mock_requests()[since:]
                if r['method'] == 'PUT' and r['path'].startswith('/api/v1/eq/presets/')]

    def capture_file_seconds(self):
        """The length in seconds of each of the four files in the zip the service sends, in tap order."""
        status, data = self.service.call('GET', '/api/v1/debug/capture/download')
        assert status == 200, (status, data[:200])
        seconds = []
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            for name in archive.namelist():
                wav = archive.read(name)
                channels, rate = struct.unpack('<HI', wav[22:28])
                data_bytes, = struct.unpack('<I', wav[40:44])
                seconds.append(data_bytes / (channels * 4) / rate)
        return seconds

    def effect_loaded(self):
        engine = self.service.json('/api/v1/status')['audio_engine']
        return engine['running'] and engine['apo_loaded']

    def start_recording(self, seconds):
        """Starts the recorder from the page; returns the monotonic times just before the click and
        just after the effect reported the recorder armed: it began recording between the two."""
        self.set_field('#capture-seconds', seconds)
        asked = time.monotonic()
        self.page.click('#capture-start')
        self.wait_until(lambda: (lambda d: d['capture_state'] == 1 and d['capture_seconds'] == seconds)(
            self.service.json('/api/v1/status')['apo_diagnostics']), 'the recorder armed for %d s' % seconds)
        return asked, time.monotonic()

    def wait_for_audio(self):
        """On the road: waits until the effect has processed audio from now on (the mock's count of
        blocks stands still; it records by the clock)."""
        if self.mock:
            return
        blocks = lambda: self.service.json('/api/v1/status')['apo_diagnostics']['total_processed_blocks']  # noqa: E731
        now = blocks()
        self.wait_until(lambda: blocks() > now, 'the effect to process more audio')

    def wait_for_export(self, asked):
        """Waits for an export written after the wall-clock time asked; returns its time as the page
        writes it."""
        found = []
        self.wait_until(lambda: found.append(self.service.json('/api/v1/debug/capture/ready')) or (
            found[-1]['ready'] and found[-1]['written_unix_seconds'] >= int(asked)), 'the new export', timeout=60)
        return time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(found[-1]['written_unix_seconds']))

    CAPTURE_LENGTHS = (('2.5', '2.5 s is not a whole number of seconds: the recorder takes whole seconds from 1 to '
                               '300, so type 3 or another. Nothing was sent'),
                       ('0', '0 s is outside the recorder\'s 1 to 300 seconds'),
                       ('301', '301 s is outside the recorder\'s 1 to 300 seconds'),
                       ('', 'no length is typed'))

    def recorder_line(self, report):
        """Waits for the recorder line to give the report, alone (the effect need not be loaded now)."""
        self.page.wait_for("document.getElementById('capture-state').textContent.endsWith(%s)"
                           % json.dumps(': ' + report), 'the recorder line %r' % report)

    def test_capture_length_as_typed(self):
        """A length the recorder cannot take as typed (2.5 s, which the service would cut to 2 s; 0; 301;
        none) is refused at the page, saying why, and nothing is sent. A Start that the effect has not
        taken is said so on the recorder line, which keeps the length the recorder reports (mock: the
        effect ignores the command, as it does one that reaches it while it is being loaded)."""
        self.js(FETCH_SPY)
        for typed, said in self.CAPTURE_LENGTHS:
            self.set_field('#capture-seconds', typed)
            self.page.click('#capture-start')
            self.page.wait_for("[...document.querySelectorAll('#messages .msg.error')].some(m => m.textContent."
                               "includes(%s))" % json.dumps('Capture start failed: ' + said),
                               'the refusal of %r' % typed)
        sent = self.js("window.__sent.filter(r => r.path === '/api/v1/debug/capture')")
        assert not sent, 'the page sent a length the recorder cannot take: %r' % sent
        if self.mock:
            self.set_field('#capture-seconds', 45)
            self.page.click('#capture-start')
            self.recorder_line('recording; keeps at most the last 45 s.')
            self.set_mock_knobs(capture_ignores_next=True)
            self.set_field('#capture-seconds', 30)
            self.page.click('#capture-start')
            self.page.wait_for("document.getElementById('capture-state').textContent.includes("
                               "': recording; keeps at most the last 45 s. Start for 30 s sent, not taken yet')",
                               'the start said to be not taken yet')
            self.js("document.getElementById('capture-state').scrollIntoView({block: 'center'})")
            self.page.screenshot(self.artifacts / 'web-ui-capture-start-not-taken.png')
            self.page.click('#capture-start')
            self.recorder_line('recording; keeps at most the last 30 s.')

    def test_export_says_what_the_files_hold(self):
        """Length 30 s, Start, Export a few seconds later: the page says how long the files are (what
        their sizes give, to a tenth of a second), the recorder's report names 30 s as an upper bound;
        on the road the zip's four WAV files are that long. Where Export is pressed the page says it
        keeps the earlier export when the new one fails."""
        if not self.effect_loaded():
            raise Skip(EFFECT_NOT_LOADED)
        self.set_pass_through(False)
        card = self.js("document.getElementById('capture-export').closest('.card').textContent")
        assert 'when the new export fails, the earlier one is kept' in ' '.join(card.split()), card
        started, armed = self.start_recording(30)
        time.sleep(max(0.0, 5 - (time.monotonic() - started)))  # a few seconds' recording
        asked, export_asked = time.time(), time.monotonic()
        self.page.click('#capture-export')
        written = self.wait_for_export(asked)
        exported = time.monotonic()
        # The recording spans at least from its arming to the click on Export, at most from the click
        # on Start to the export written.
        least, most = export_asked - armed, exported - started
        self.page.wait_for("document.getElementById('capture-ready').textContent.includes(%s)"
                           % json.dumps('written ' + written), 'the new export and its length', timeout=60)
        ready = self.text('#capture-ready')
        said = re.search(r'four WAV files of about ([\d.]+) s each \([\d.]+ MB\), written ', ready).group(1)
        shown = float(said)
        # What the four files' total size gives, to a tenth of a second below 10 s, rounded half up.
        held = decimal.Decimal((self.service.json('/api/v1/debug/capture/ready')['bytes'] - 4 * 44) /
                               (2 * (48000 + 44100) * 2 * 4))
        exact = str(held.quantize(decimal.Decimal('0.1') if held < 10 else decimal.Decimal('1'), decimal.ROUND_HALF_UP))
        assert said == exact, 'the page says %r, the files hold %s s' % (ready, held)
        # Not the armed 30 s: about the time recorded (the road's stand-in may deliver a little less,
        # and the page rounds to a tenth).
        assert least / 2 < shown < most + 0.5, 'the page says %r after %.2f to %.2f s of recording' % (
            ready, least, most)
        self.page.wait_for("document.getElementById('capture-state').textContent === "
                           "'Recorder: exported what it held, at most the last 30 s.'", 'the recorder state')
        if not self.mock:
            files = self.capture_file_seconds()
            # The taps are copied one after another while the effect keeps recording, and each copy
            # drops what was written meanwhile: they differ by at most the time the export took.
            assert max(files) - min(files) < 0.1 + (exported - export_asked), \
                'the four files differ in length: %r after an export of %.2f s' % (files, exported - export_asked)
            # The page gives their mean length to a tenth; the taps snapshotted later drop what was written
            # while the earlier ones were copied, so the four differ a little on a busy machine.
            assert min(files) - 0.06 <= shown <= max(files) + 0.06, \
                'the page says %r, the files hold %r s' % (ready, files)
        self.js("document.getElementById('capture-export').scrollIntoView({block: 'center'})")
        self.page.screenshot(self.artifacts / 'web-ui-export-length.png')
        if self.mock:
            # Exports of set lengths: rounded to the nearest tenth below 10 s, not cut.
            for seconds, said in ((4.26, 'about 4.3 s each'), (4.24, 'about 4.2 s each'), (12.6, 'about 13 s each')):
                self.set_mock_knobs(export_seconds=seconds)
                self.page.click('#capture-check')
                self.page.wait_for("document.getElementById('capture-ready').textContent.includes(%s)"
                                   % json.dumps(said), 'an export of %s s said as %r' % (seconds, said))

    def test_export_after_pass_through(self):
        """Recording, then pass-through, then Export: the export succeeds, and the page says that the
        engine's two files end where pass-through began. On the road the zip shows it: the engine's
        two files are shorter than the effect's two by the time spent in pass-through."""
        if not self.effect_loaded():
            raise Skip(EFFECT_NOT_LOADED)
        self.set_pass_through(False)
        self.start_recording(30)
        time.sleep(3)  # a few seconds' recording, then a few in pass-through
        through_asked = time.monotonic()
        self.set_pass_through(True)
        self.wait_until(lambda: self.service.json('/api/v1/status')['apo_diagnostics']['applied_bypass_all'],
                        'the effect in pass-through')
        through = time.monotonic()
        time.sleep(2)
        asked, export_asked = time.time(), time.monotonic()
        self.page.click('#capture-export')
        try:
            written = self.wait_for_export(asked)
            exported = time.monotonic()
            self.page.wait_for("document.getElementById('capture-ready').textContent.includes(%s)"
                               % json.dumps('written ' + written), 'the export made in pass-through', timeout=60)
            self.page.wait_for("document.getElementById('capture-ready').textContent.includes("
                               "\"the effect's two files hold up to the last 30 s, the engine's two only what it "
                               "processed before pass-through began, so they are shorter and end earlier\")",
                               'what the files hold')
            if not self.mock:
                host, engine_in, engine_out, host_out = self.capture_file_seconds()
                # Copied one after another while recording (see test_export_says_what_the_files_hold).
                spread = 0.1 + (exported - export_asked)
                assert abs(host - host_out) < spread and abs(engine_in - engine_out) < spread, (
                    host, engine_in, engine_out, host_out, spread)
                # Pass-through began between its click and the effect's report, the export between
                # its click and the files written (give or take the audio the road holds in flight).
                least, most = export_asked - through, exported - through_asked
                assert least - 0.5 < host - engine_in < most + 0.5, \
                    'the engine files are %.2f s shorter after %.2f to %.2f s of pass-through' % (
                        host - engine_in, least, most)
        finally:
            self.set_pass_through(False)

    RESERVED_NAMES = ('CON', 'nul', 'COM1', 'LPT\u00b9', 'Aux', 'prn', 'com9', 'COM\u00b2')
    ORDINARY_NAMES = ('COM0', 'CONX', 'COM10', 'LPT\u2074', 'NUL1')

    def test_reserved_preset_names(self):
        """Windows device names are refused at the field, for the real reason, before Save sends
        anything; the page's rule gives the service's verdict for each name of a table."""
        self.js("document.getElementById('preset-name').scrollIntoView({block: 'center'})")
        for name in self.RESERVED_NAMES:
            self.page.type_into('#preset-name', name)
            note = self.note()
            assert note.startswith('Not valid: ') and 'name Windows keeps for a device' in note, (name, note)
        for name in self.ORDINARY_NAMES:
            self.page.type_into('#preset-name', name)
            assert re.match(r'^\d+ of 64 bytes', self.note()), (name, self.note())
        self.page.type_into('#preset-name', 'CON')
        seen = len(self.mock_requests())
        self.page.click('#preset-save')
        self.page.wait_for("[...document.querySelectorAll('#messages .msg.error')].some(m => m.textContent.includes("
                           "'Saving the preset failed: CON is a name Windows keeps for a device'))",
                           'the refusal in the page\'s words')
        self.page.screenshot(self.artifacts / 'web-ui-preset-reserved.png')
        assert not self.preset_puts(seen), 'the page sent a reserved name: %r' % self.preset_puts(seen)
        assert 'CON' not in self.preset_names()
        # The service decides alike: it refuses each reserved name with its own text.
        for name in self.RESERVED_NAMES + self.ORDINARY_NAMES:
            status, data = self.put_preset(name)
            reserved = name in self.RESERVED_NAMES
            assert status == (400 if reserved else 200), (name, status, data)
            if reserved:
                assert json.loads(data)['error'] == 'preset name may contain letters, digits, spaces, - and _ only'
            else:
                self.service.call('DELETE', '/api/v1/eq/presets/' + urllib.parse.quote(name))

    # Names at the edges of the service's rule, and what the field says of each ('' for a valid name):
    # only plain (ASCII) characters are checked one by one, and only a plain space at an end refuses.
    NAME_EDGES = ((' Night', 'may not begin or end with a space'), ('Night ', 'may not begin or end with a space'),
                  ('\u00a0Night\u00a0', ''), ('Night.', 'not "."'), ('Tab\there', 'not \u27e8U+0009\u27e9'),
                  ('Caf\u00e9 \u00a9 \u2605 \U0001f3a7', ''), ('W' * 65, 'the name takes 65 bytes'))

    def test_preset_name_rule_is_the_services(self):
        """The field's verdict is the service's for each name of a table: a plain space at either end
        refused, other spaces and every character beyond ASCII accepted, a 65th character kept in the
        field and said to be too many bytes. Save sends no refused name."""
        self.js("document.getElementById('preset-name').scrollIntoView({block: 'center'})")
        self.js(FETCH_SPY)
        for name, said in self.NAME_EDGES:
            self.page.type_into('#preset-name', name)
            assert self.js("document.getElementById('preset-name').value") == name, 'the field cut %r' % name
            note = self.note()
            if said:
                assert note.startswith('Not valid: ') and said in note, (name, note)
            else:
                assert re.match(r'^\d+ of 64 bytes', note), (name, note)
            status, data = self.put_preset(name)
            assert status == (400 if said else 200), (name, status, data)
            if not said:
                self.service.call('DELETE', '/api/v1/eq/presets/' + urllib.parse.quote(name))
        for name in (' Night', 'Night '):
            self.page.type_into('#preset-name', name)
            self.page.click('#preset-save')
            self.page.wait_for("[...document.querySelectorAll('#messages .msg.error')].some(m => m.textContent."
                               "includes('Saving the preset failed: a preset name may not begin or end with a "
                               "space'))", 'the refusal of %r' % name)
        sent = self.js("window.__sent.filter(r => r.path.startsWith('/api/v1/eq/presets/')).map(r => r.path)")
        assert not sent, 'the page sent refused names: %r' % sent
        self.page.type_into('#preset-name', 'W' * 65)
        self.js("document.getElementById('preset-name').scrollIntoView({block: 'center'})")
        self.page.screenshot(self.artifacts / 'web-ui-preset-too-long.png')

    def test_preset_note_counts_wide_characters(self):
        """Under the field the bytes are counted and the characters that take more than one are named,
        an accent written as a mark of its own among them."""
        for name, note in (('Caf\u00e9 \u591c \U0001f3a7',
                            '14 of 64 bytes (\u00e9 takes 2 bytes, \u591c 3, \U0001f3a7 4).'),
                           ('Cafe\u0301 x', '8 of 64 bytes (\u25cc\u0301 takes 2 bytes).'),
                           ('Night', '5 of 64 bytes.')):
            self.page.type_into('#preset-name', name)
            assert self.note() == note, (name, self.note())

    def test_preset_replacement_said_first(self):
        """Saving "bass" while "Bass" is listed: the field says that Save replaces "Bass" (names do not
        differ by letter case), the first click only asks, the second replaces "Bass" under its name."""
        status, _ = self.put_preset('Bass')
        assert status == 200
        self.refresh_presets_until("[...document.querySelectorAll('#preset-list option')]"
                                   ".some(o => o.value === 'Bass')", 'the preset Bass in the list')
        self.set_field('#eq-bands tr:nth-child(2) select', 1)
        self.page.type_into('#preset-name', 'bass')
        assert 'Save replaces the preset "Bass": names do not differ by letter case' in self.note(), self.note()
        seen, said = len(self.mock_requests()), self.said_so_far()
        self.js(FETCH_SPY)
        labels = self.click_labels('#preset-save')
        assert labels == ['Save', 'Replace?'], 'Save did not ask before it replaces: %r' % labels
        # The page decides in the click whether to send; having asked, it sent nothing.
        assert [r for r in self.js('window.__sent') if r['method'] != 'GET'] == [], 'replaced without asking'
        self.page.screenshot(self.artifacts / 'web-ui-preset-replace.png')
        self.answer_question('#preset-save', 'Replace?')
        self.wait_said(said, 'ok', "t === 'Preset \"Bass\" replaced; it keeps its name.\u00d7'",
                       'the replacement said')
        assert self.service.json('/api/v1/eq/presets/Bass')['bands'][1]['type'] == 1
        if self.mock:
            assert self.preset_puts(seen) == ['/api/v1/eq/presets/Bass'], self.preset_puts(seen)
        basses = [n for n in self.preset_names() if n.lower() == 'bass']
        assert basses == ['Bass'], basses
        self.set_field('#eq-bands tr:nth-child(2) select', 0)
        self.delete_presets('Bass')

    NFC_CAFE, NFD_CAFE = 'Caf\u00e9', 'Cafe\u0301'

    def test_preset_names_that_look_alike(self):
        """"Café" typed while "Café" with its accent as a separate mark is listed: Save replaces that
        one instead of making a second that looks the same; two such files made elsewhere are told apart
        in the list."""
        status, _ = self.put_preset(self.NFD_CAFE)
        assert status == 200
        self.refresh_presets_until("[...document.querySelectorAll('#preset-list option')].some(o => o.value === %s)"
                                   % json.dumps(self.NFD_CAFE), 'the decomposed name in the list')
        self.page.type_into('#preset-name', self.NFC_CAFE)
        assert 'the same name with its accents written another way' in self.note(), self.note()
        seen, said = len(self.mock_requests()), self.said_so_far()
        labels = self.click_labels('#preset-save')
        assert labels == ['Save', 'Replace?'], 'Save did not ask before it replaces: %r' % labels
        self.answer_question('#preset-save', 'Replace?')
        self.wait_said(said, 'ok', "t.includes('replaced; it keeps its name')", 'the replacement said')
        if self.mock:
            assert self.preset_puts(seen) == ['/api/v1/eq/presets/' + urllib.parse.quote(self.NFD_CAFE)]
        assert self.NFC_CAFE not in self.preset_names(), self.preset_names()
        status, _ = self.put_preset(self.NFC_CAFE)  # made by another client
        assert status == 200
        self.refresh_presets_until("document.querySelectorAll('#preset-list option').length === %d"
                                   % len(self.preset_names()), 'both forms in the list')
        labels = self.option_labels()
        assert labels[self.NFC_CAFE] != labels[self.NFD_CAFE] and \
            labels[self.NFD_CAFE] == self.NFD_CAFE + ' (accents as separate marks)', labels
        self.page.screenshot(self.artifacts / 'web-ui-preset-forms.png')
        self.delete_presets(self.NFC_CAFE, self.NFD_CAFE)

    # A joiner joins only between two characters that show (as in the emoji of a family); alone, or at
    # an end, it shows as nothing.
    INVISIBLE_NAMES = {'\u200b\u200b': '\u27e8U+200B\u27e9\u27e8U+200B\u27e9', '\u2800': '\u27e8U+2800\u27e9',
                       'Bass\u00a0Boost': 'Bass\u27e8U+00A0\u27e9Boost', '\u200d': '\u27e8U+200D\u27e9',
                       'Bass\u200d': 'Bass\u27e8U+200D\u27e9',
                       '\U0001f468\u200d\U0001f469': '\U0001f468\u200d\U0001f469'}

    def test_invisible_preset_names_shown(self):
        """Names of characters that show as nothing (or as a plain space) are listed by their codes, not
        as a blank row, and the field says so."""
        for name in self.INVISIBLE_NAMES:
            status, _ = self.put_preset(name)
            assert status == 200, name
        # Every one of them: a list read between two of the saves may already hold the first.
        self.refresh_presets_until("(names => names.every(n => [...document.querySelectorAll('#preset-list option')]"
                                   ".some(o => o.value === n)))(%s)" % json.dumps(list(self.INVISIBLE_NAMES)),
                                   'the invisible names in the list')
        labels = self.option_labels()
        for name, shown in self.INVISIBLE_NAMES.items():
            assert labels[name] == shown, (name, labels.get(name))
        self.set_field('#preset-list', '\u200b\u200b')
        assert 'show as nothing or as a plain space' in self.note(), self.note()
        self.page.screenshot(self.artifacts / 'web-ui-preset-invisible.png')
        self.delete_presets(*self.INVISIBLE_NAMES)

    def test_hand_edited_preset_messages(self):
        """A preset file written by hand: what the effect cannot take is said as a sentence about the
        file, a file that is not JSON is blamed, not the service, and a crossfade out of range is noted
        (mock: its files are set directly)."""
        if not self.mock:
            raise Skip('only the mock writes preset files by hand')
        bad = mock_service.default_eq()
        bad['bands'][0]['gain_db'] = 45
        slow = dict(mock_service.default_eq(), fade_ms=500)
        self.set_mock_knobs(preset_files={'Handmade': json.dumps(bad), 'Broken': '{"bypass":true,',
                                          'Slow fade': json.dumps(slow)})
        for name, said in (('Handmade', 'Loading the preset failed: the file of the preset "Handmade" holds an EQ '
                                        'the effect cannot take: band 1\'s gain, 45 dB, is outside -30 to 30 dB'),
                           ('Broken', 'Loading the preset failed: the file of the preset "Broken" does not hold a '
                                      'JSON object, so it was not written by Save')):
            self.page.type_into('#preset-name', name)
            self.page.click('#preset-load')
            self.page.wait_for("[...document.querySelectorAll('#messages .msg.error')].some(m => "
                               "m.textContent.replace(/[\\u2068\\u2069]/g, '') === %s)" % json.dumps(said + '\u00d7'),
                               'the message %r' % said)
        self.page.type_into('#preset-name', 'Slow fade')
        self.page.click('#preset-load')
        self.page.wait_for("document.getElementById('eq-note').textContent === \"The document's crossfade: 500 ms "
                           "is outside 1 to 200 ms, so 20 ms was set instead.\"", 'the crossfade noted')
        self.delete_presets('Handmade', 'Broken', 'Slow fade')

    def test_flat_is_the_effects_flat(self):
        """Flat puts the bands at the effect's own starting frequencies, 20 x 1000^(i/14) Hz in single
        precision (the table shows them rounded), and leaves the EQ bypass and crossfade alone (mock:
        what Apply while editing sends)."""
        if not self.mock:
            raise Skip('what Apply while editing sends is read from the mock\'s record')
        self.set_field('#eq-fade', 35)
        bypassed = self.js("document.getElementById('eq-bypass').checked")
        if not bypassed:
            self.page.click('label.switch:has(#eq-bypass)')
        self.page.click('label.switch:has(#eq-live)')
        try:
            sent = self.expect_request(lambda: self.page.click('#eq-flat'), 'PUT', '/api/v1/render/effects/eq', None)
        finally:
            self.page.click('label.switch:has(#eq-live)')
            if not bypassed:
                self.page.click('label.switch:has(#eq-bypass)')
            self.set_field('#eq-fade', 20)
        f32 = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]  # noqa: E731
        for i, band in enumerate(sent['bands']):
            want = f32(f32(1000 ** f32(i / 14)) * 20)
            assert abs(band['freq_hz'] - want) <= want * 1.2e-7 and band['type'] == 0, (i, band, want)
        assert sent['bypass'] is True and sent['fade_ms'] == 35, sent
        shown = self.js("[...document.querySelectorAll('#eq-bands td:nth-child(3) input')].map(i => i.value)")
        assert shown[:3] == ['20', '32.8', '53.7'] and shown[14] == '20000', shown

    def test_curve_marks_what_is_off_the_plot(self):
        """Three +30 dB peaks at 1 kHz reach +90 dB, beyond the plot's +-36 dB: the note under the curve
        says how far, and the plot's top edge is marked red there."""
        for row in (1, 2, 3):
            self.set_field('#eq-bands tr:nth-child(%d) select' % row, 1)
            for column, value in ((3, 1000), (4, 30), (5, 1)):
                self.set_field('#eq-bands tr:nth-child(%d) td:nth-child(%d) input' % (row, column), value)
        self.page.wait_for("document.getElementById('eq-scale-note').textContent"
                           ".includes('reaches +90.0 dB near 1.0 kHz')", 'the note on the part beyond the plot')
        red = self.js('''(() => {
          const c = document.getElementById('eq-canvas');
          const img = c.getContext('2d').getImageData(0, 0, c.width, Math.round(c.height * 0.1)).data;
          let n = 0;
          for (let i = 0; i < img.length; i += 4) {
            if (img[i] === 0xff && img[i + 1] === 0x6b && img[i + 2] === 0x6b) n++;
          }
          return n;
        })()''')
        assert red > 20, 'no red mark at the top edge: %d pixels' % red
        self.js("document.getElementById('eq-canvas').scrollIntoView({block: 'center'})")
        self.page.screenshot(self.artifacts / 'web-ui-eq-off-scale.png')
        for row in (1, 2, 3):
            self.set_field('#eq-bands tr:nth-child(%d) select' % row, 0)
        self.page.wait_for("document.getElementById('eq-scale-note').textContent === ''", 'the note gone')

    def test_diagnostics_rounded(self):
        """Values that are not whole numbers show two decimals at most, decibels with their unit, and
        the exact value in the tooltip."""
        self.page.wait_for("document.querySelectorAll('.diag-list .val').length > 50", 'the diagnostics')
        rows = self.js("[...document.querySelectorAll('.diag-list > div')].map(d => "
                       "[d.children[0].textContent, d.children[1].textContent, d.children[1].title])")
        for name, value, title in rows:
            decimals = re.fullmatch(r'-?\d+\.(\d+)( dB)?', value)
            if decimals:
                assert len(decimals.group(1)) <= 2 and abs(float(title) - float(value.split()[0])) <= 0.005, \
                    (name, value, title)
            if name == 'processing_gain_db':
                assert value.endswith(' dB') and (decimals or re.fullmatch(r'-?\d+ dB', value)), value

    def test_diagnostics_before_the_effect_ran(self):
        """A control block no effect has written to: the diagnostics are said to be empty, not to be
        from when the effect last ran (mock)."""
        if not self.mock:
            raise Skip('the road\'s effect has written its control block already')
        self.set_mock_knobs(never_ran=True)
        try:
            self.page.wait_for("document.getElementById('diag-note').textContent.startsWith("
                               "'The effect has not reported yet')", 'the note on empty diagnostics')
            assert 'last ran' not in self.text('#diag-note')
        finally:
            self.set_mock_knobs(never_ran=False)
        self.page.wait_for("document.getElementById('diag-note').textContent === ''", 'the effect loaded again')

    MESSAGE_OVERLAP = r'''(() => {
      const box = document.getElementById('messages');
      const r = box.getBoundingClientRect();
      const meets = (e) => { const q = e.getBoundingClientRect();
        return q.width > 0 && q.left < r.right && r.left < q.right && q.top < r.bottom && r.top < q.bottom; };
      const own = box.closest('.card');
      const title = (card) => (card.querySelector('h2, .big') || card).textContent.trim().slice(0, 40);
      return {position: getComputedStyle(box).position, card: own ? title(own) : null,
              messages: box.children.length,
              cards: [...document.querySelectorAll('.card')].filter(c => !c.contains(box) && meets(c)).map(title),
              neighbours: [...box.parentElement.children].filter(e => e !== box && meets(e)).map(e => e.className)};
    })()'''

    def test_messages_cover_no_card(self):
        """At 1366, 1024 and 390 px a message stands under the control it answers, inside its card, and
        covers no card and nothing beside it."""
        try:
            for width in (1366, 1024, 390):
                self.page.resize(width, 900)
                self.page.type_into('#preset-name', MISSING_PRESET)
                self.page.click('#preset-load')
                self.page.wait_for("document.querySelectorAll('#messages .msg.error').length > 0", 'the error')
                where = self.js(self.MESSAGE_OVERLAP)
                assert where['position'] == 'static' and where['card'] == 'Equaliser (15 bands)' and \
                    not where['cards'] and not where['neighbours'], (width, where)
                self.page.screenshot(self.artifacts / ('web-ui-messages-%d.png' % width))
                said = self.said_so_far()
                self.page.click('#algorithm-apply')
                self.wait_said(said, 'ok', "t.includes('Algorithm settings sent')", 'the confirmation')
                where = self.js(self.MESSAGE_OVERLAP)
                assert where['position'] == 'static' and where['card'] == 'Algorithm' and not where['cards'] \
                    and not where['neighbours'], (width, where)
                self.js("[...document.querySelectorAll('#messages .msg button')].forEach(b => b.click())")
        finally:
            self.page.resize(1280, 900)

    # Counts the messages the page puts up, so that a test can wait for each one.
    MESSAGES_COUNTED = ("window.__messagesShown = 0; new MutationObserver((records) => records.forEach((r) => "
                        "r.addedNodes.forEach((n) => { if (n.classList && n.classList.contains('msg')) "
                        "window.__messagesShown++; }))).observe(document.body, {childList: true, subtree: true})")

    def errors_shown(self):
        return self.js("[...document.querySelectorAll('#messages .msg.error')].map(m => m.textContent)")

    def test_messages_say_the_latest_once(self):
        """The same failure twice stands once, and a later success of the same control takes its
        failure away."""
        status, _ = self.put_preset(TEST_PRESET)
        assert status == 200, status
        self.js(self.MESSAGES_COUNTED)
        self.page.type_into('#preset-name', MISSING_PRESET)
        for shown in (1, 2):
            self.page.click('#preset-load')
            self.page.wait_for('window.__messagesShown === %d' % shown, 'failure %d on the page' % shown)
        errors = self.errors_shown()
        assert len(errors) == 1 and 'no such preset' in errors[0], errors
        self.page.type_into('#preset-name', TEST_PRESET)
        self.page.click('#preset-load')
        self.page.wait_for('window.__messagesShown === 3', 'the preset loaded')
        assert self.errors_shown() == [], self.errors_shown()
        self.delete_presets(TEST_PRESET)

    STEREO_LINK_CUT = r'''(() => {
      const s = document.getElementById('stereo-link'), cs = getComputedStyle(s);
      const c = document.createElement('canvas').getContext('2d');
      c.font = cs.font;
      const room = s.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - 20;
      return [...s.options].filter(o => c.measureText(o.text).width > room).map(o => o.text);
    })()'''

    def test_stereo_link_beside_its_label(self):
        """From 1024 px up, the Stereo link field stands on its label's line, each choice shown whole."""
        try:
            for width in (1366, 1024):
                self.page.resize(width, 900)
                label, field = self.js("[document.querySelector('label[for=stereo-link]'), "
                                       "document.getElementById('stereo-link')].map(e => "
                                       "(r => [r.top, r.bottom])(e.getBoundingClientRect()))")
                assert field[0] < label[1] and label[0] < field[1], (width, label, field)
                cut = self.js(self.STEREO_LINK_CUT)
                assert not cut, (width, cut)
        finally:
            self.page.resize(1280, 900)

    def test_help_says_what_the_effect_does(self):
        """Help says what the code does: the limiter's ceiling lets the start of a loud sound pass, a fixed
        stage holds -0.1 dBFS; trim and limiter act on the enhanced sound only; 0 % and Off
        still pass the rate conversion at 48 kHz; an export in pass-through after earlier recording has
        shorter engine files; a failed export keeps the earlier one; the reserved preset names."""
        self.page.navigate(self.base + '/help.html')
        try:
            text = ' '.join(self.text('main.help').split())
            for said in ('Trim and limiter act on the enhanced sound only', 'a +30 dB band on a loud sound clips hard',
                         'So the start of a sudden loud sound passes the ceiling',
                         'no sample of the enhanced sound leaves the engine above -0.1 dBFS, whatever the ceiling',
                         'about 1.6 dB off 6 to 10 kHz and 8.4 dB off 17 to 19 kHz',
                         'Only Pass-through (Advanced page) plays the sound untouched',
                         'the engine\'s two files end where pass-through began, so they are shorter and end earlier',
                         'when the new export fails, the earlier one is kept',
                         'Export needs the effect loaded in the audio engine',
                         'CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9', 'saving "bass" replaces a preset "Bass"'):
                assert said in text, 'Help does not say %r' % said
            assert 'the sound does not change' not in text and 'in pass-through an export fails' not in text
            assert 'keep loud moments of the enhanced sound from clipping' not in text
            self.page.screenshot(self.artifacts / 'web-ui-help.png')
        finally:
            self.page.navigate(self.base + '/')
            self.wait_connected()


    # -- nothing stale on screen ---------------------------------------------------------------------

    def open_advanced(self):
        """The Advanced page, loaded afresh (the tab keeps the token the first case gave it), once it has
        read the presets."""
        self.page.navigate(self.base + '/advanced.html')
        self.wait_connected()
        self.page.wait_for("document.querySelectorAll('#eq-bands tr').length === 15 && "
                           "document.getElementById('preset-count').textContent !== ''", 'the Advanced page read')

    def load_effect(self, loaded):
        """The effect bound to the endpoint in use and loaded by a restart of Windows audio, or unbound
        and taken out by one."""
        (self.effect_bound_and_loaded if loaded else self.effect_unbound_and_unloaded)()

    @staticmethod
    def listed(name):
        return '[...document.querySelectorAll("#preset-list option")].some(o => o.value === %s)' % json.dumps(name)

    def test_preset_list_read_again(self):
        """Another client deletes a listed preset: Load, and Delete, of it fail with "no such preset", and
        then the list is read again, so that neither it nor the note on the name shows the preset still. A
        preset another client saves is listed once the page is seen again (another tab in front, then
        this one)."""
        name, other = 'Deleted elsewhere', 'Saved elsewhere'
        for button, question in (('#preset-load', None), ('#preset-delete', 'Delete?')):
            assert self.put_preset(name)[0] == 200
            self.refresh_presets_until(self.listed(name), 'the preset in the list')
            self.set_field('#preset-list', name)
            assert self.note().endswith('Save replaces the saved preset of this name.'), self.note()
            count = self.text('#preset-count')
            status, _ = self.service.call('DELETE', '/api/v1/eq/presets/' + urllib.parse.quote(name))
            assert status == 200, status
            said = self.said_so_far()
            self.page.click(button)
            if question:
                self.answer_question(button, question)
            self.wait_said(said, 'error', "t.includes('no such preset')", 'the failure of %s' % button)
            self.page.wait_for('!' + self.listed(name), 'the list read again after %s failed' % button)
            assert 'Save replaces' not in self.note() and self.text('#preset-count') != count, \
                (self.note(), self.text('#preset-count'))
        self.js("document.getElementById('preset-name').scrollIntoView({block: 'center'})")
        self.page.screenshot(self.artifacts / 'web-ui-preset-deleted-elsewhere.png')
        assert self.put_preset(other)[0] == 200
        try:
            tab = self.page.browser.new_page(1280, 900)
            try:
                tab.call('Page.bringToFront')
                self.page.wait_for("document.visibilityState === 'hidden'", 'the page out of sight')
            finally:
                tab.close()
            self.page.call('Page.bringToFront')
            self.page.wait_for(self.listed(other), 'the preset saved elsewhere listed once the page is seen again')
        finally:
            self.service.call('DELETE', '/api/v1/eq/presets/' + urllib.parse.quote(other))

    def test_apply_says_what_it_replaced(self):
        """Another client changes the EQ, then the algorithm settings, just after the page's last read of
        them, and at once the user, with edits of their own, presses Apply: the card says which change
        made elsewhere Apply replaced, as read just before sending, not as the page last read it. It is
        no success message that leaves after a few seconds: it stays until the user acts on the card."""
        eq = self.service.json(EQ_PATH)
        fs = self.service.json('/api/v1/status')['footstep']
        algorithm = {k: fs[k] for k in ALGORITHM_MEMBERS}
        bands = [dict(b) for b in eq['bands']]
        bands[2] = {'type': 1, 'freq_hz': 2000, 'gain_db': 9, 'q': 2}
        first = dict(eq, bypass=False, bands=bands)
        second = dict(first, bands=bands[:2] + [dict(bands[2], gain_db=-6)] + bands[3:])
        link, other_link = algorithm['stereo_link'], (algorithm['stereo_link'] + 1) % 3
        peak = 'Peaking at 2000 Hz, %s dB, Q 2'
        cases = (
            # what the page reads, its read button, the user's edit, the other client's change, the card's
            # note, Apply, what Apply replaced, the message that Apply worked
            (EQ_PATH, '#eq-read', lambda: self.set_field('#eq-bands tr:nth-child(5) select', 7), (EQ_PATH, second),
             '#eq-meanwhile', '#eq-apply', 'Band 3: %s \u2192 %s' % (peak % '-6.0', peak % '+9.0'), 'EQ applied'),
            ('/api/v1/status', '#algorithm-reload', lambda: self.set_field('#output-trim', -2.5),
             (ALGORITHM_PATH, {'stereo_link': other_link}), '#algorithm-state', '#algorithm-apply',
             'Stereo link: %d \u2192 %d' % (other_link, link), 'Algorithm settings sent'),
        )
        try:
            assert self.service.call('PUT', EQ_PATH, first)[0] == 200
            self.open_advanced()
            for path, read, edit, (other_path, other_body), note, apply, replaced, worked in cases:
                self.page.click(read)
                self.page.wait_for("document.querySelector(%s).textContent === ''" % json.dumps(note), 'no edits')
                edit()
                self.page_reads([path], 'the page\'s next read of %s' % path)
                assert self.service.call('PUT', other_path, other_body)[0] == 200
                said = self.said_so_far()
                self.page.click(apply)
                self.page.wait_for("document.querySelector(%s).textContent.includes(%s)" % (
                    json.dumps(note), json.dumps('replaced what was changed elsewhere meanwhile: ' + replaced)),
                    'Apply to say what it replaced, from a fresh read')
                # Once the message that Apply worked has left, the note still stands.
                self.wait_said(said, 'ok', 't.startsWith(%s)' % json.dumps(worked), 'the message that Apply worked')
                self.page.wait_for("!document.querySelector('#messages .msg.ok')", 'the message to leave')
                assert replaced in self.text(note), self.text(note)
                assert not [m for m in self.js('window.__said.slice(%d)' % said) if 'replaced' in m['text']]
                if apply == '#eq-apply':
                    self.js("document.getElementById('eq-meanwhile').scrollIntoView({block: 'center'})")
                    self.page.screenshot(self.artifacts / 'web-ui-eq-replaced.png')
                self.page.click(read)  # the user acts on the card
                self.page.wait_for("document.querySelector(%s).textContent === ''" % json.dumps(note),
                                   'the note gone once the user acts on the card')
        finally:
            self.service.call('PUT', EQ_PATH, eq)
            self.service.call('PUT', ALGORITHM_PATH, algorithm)

    # Holds the page's requests of a method to a path until window.__release(), which also ends the
    # holding; with after ('METHOD /path'), only those sent once a request of that kind has gone out.
    # FETCH_SPY may be installed before.
    HOLD_REQUESTS = r"""((method, path, after) => {
      window.__held = [];
      const send = window.__unheld || window.fetch;
      window.__unheld = send;
      let holding = !after;
      window.fetch = (p, init) => {
        const sent = ((init && init.method) || 'GET') + ' ' + String(p);
        if (sent === after) holding = true;
        return holding && sent === method + ' ' + path
          ? new Promise(go => window.__held.push(go)).then(() => send(p, init)) : send(p, init);
      };
      window.__release = () => {
        window.fetch = send;
        window.__held.splice(0).forEach(go => go());
      };
    })"""

    def test_edits_made_while_applying_stay_unapplied(self):
        """Edits made while Apply is on its way are not in what it sent: the editor still marks them as
        not yet applied once it is done, and after its next read of the effect (EQ, then the algorithm
        settings)."""
        eq = self.service.json(EQ_PATH)
        fs = self.service.json('/api/v1/status')['footstep']
        algorithm = {k: fs[k] for k in ALGORITHM_MEMBERS}
        trim = -4.5 if algorithm['output_trim_db'] != -4.5 else -5.5
        alpha = 0.3 if algorithm['mask_time_alpha'] != 0.3 else 0.4
        cases = (
            # the path Apply sends to and the one the page reads, the read button, the mark, Apply, its
            # message, the edit sent, the edit made while it is on its way, what the service then holds
            (EQ_PATH, EQ_PATH, '#eq-read', '#eq-dirty', '#eq-apply', 'EQ applied',
             lambda: self.set_field('#eq-bands tr:nth-child(2) select', 2),
             lambda: self.set_field('#eq-bands tr:nth-child(6) select', 7),
             lambda: [b['type'] for b in self.service.json(EQ_PATH)['bands'][1:6:4]] == [2, eq['bands'][5]['type']]),
            (ALGORITHM_PATH, '/api/v1/status', '#algorithm-reload', '#algorithm-state', '#algorithm-apply',
             'Algorithm settings sent', lambda: self.set_field('#output-trim', trim),
             lambda: self.set_field('#mask-alpha', alpha),
             lambda: (lambda fs: (fs['output_trim_db'], fs['mask_time_alpha']) == (trim, algorithm['mask_time_alpha']))(
                 self.service.json('/api/v1/status')['footstep'])),
        )
        try:
            for path, read_path, read, mark, apply, worked, sent_edit, late_edit, stored in cases:
                # The read answered before the edits: its answer replaces what the editor holds.
                self.js(FETCH_SPY)
                self.page.evaluate('performance.clearResourceTimings()')
                self.page.click(read)
                self.page.wait_for(self.EVERY_REQUEST_ANSWERED, 'the read answered')
                self.page.wait_for("document.querySelector(%s).textContent === ''" % json.dumps(mark), 'no edits')
                self.js(self.HOLD_REQUESTS + "('PUT', %s)" % json.dumps(path))
                sent_edit()
                said = self.said_so_far()
                self.page.click(apply)
                self.page.wait_for('window.__held.length === 1', 'Apply on its way')
                late_edit()
                self.js('window.__release()')
                self.wait_said(said, 'ok', 't.startsWith(%s)' % json.dumps(worked), 'Apply done')
                self.wait_until(stored, 'what Apply sent at the service')
                unapplied = "document.querySelector(%s).textContent.startsWith('Changes not yet applied')" % \
                    json.dumps(mark)
                assert self.js(unapplied), 'the edit made while Apply was on its way is marked applied: %r' % \
                    self.text(mark)
                self.page_reads([read_path], 'the page\'s next read of the effect')
                assert self.js(unapplied), 'the next read took the mark away: %r' % self.text(mark)
                self.page.click(read)
        finally:
            self.service.call('PUT', EQ_PATH, eq)
            self.service.call('PUT', ALGORITHM_PATH, algorithm)

    # Notes each time the headline says that the audio engine is not running while the page also says
    # that Windows audio restarted.
    RESTARTED_UNDER_ENGINE_DOWN = r"""(down => {
      window.__contradictions = [];
      new MutationObserver(() => {
        const said = document.getElementById('messages').textContent + document.getElementById('bind-result')
          .textContent;
        if (document.getElementById('headline').textContent === down && said.includes('Windows audio restarted')) {
          window.__contradictions.push(said);
        }
      }).observe(document.getElementById('headline'), {childList: true, characterData: true, subtree: true});
    })"""

    def test_messages_stay_only_while_true(self):
        """Overview (mock): "Windows audio restarted." goes, from the message and the result box, once a
        status shows the audio engine not running again; a refused mute is said once, under Volume.
        Advanced: a preset's failure goes once the user did something else that worked (Check, then
        Download zip)."""
        if not self.mock:
            raise Skip('the mock makes the audio engine stop after a restart and refuses the mute')
        self.page.navigate(self.base + '/')
        self.wait_connected()
        try:
            self.set_mock_knobs(engine_running=False, restart_fails=False)
            self.page.wait_for("document.getElementById('headline').textContent === %s && "
                               "!document.getElementById('restart-now').hidden" % json.dumps(ENGINE_DOWN),
                               'the audio engine said to be down, with the restart offered')
            self.js(self.RESTARTED_UNDER_ENGINE_DOWN + '(%s)' % json.dumps(ENGINE_DOWN))
            # Status reads after the restart are held, so the headline still says what was read before it:
            # the restart answered, nothing may say it yet.
            self.js(self.HOLD_REQUESTS + "('GET', '/api/v1/status', 'POST /api/v1/render/apo')")
            said = self.said_so_far()
            self.page.click('#restart-now')
            self.page.wait_for("!document.getElementById('bind-result').textContent.includes('Working')",
                               'the restart answered')
            shown = self.text('#messages') + self.text('#bind-result')
            assert self.text('#headline') == ENGINE_DOWN and 'Windows audio restarted' not in shown, shown
            self.js('window.__release()')
            self.wait_said(said, 'ok', "t.startsWith('Windows audio restarted.')", 'the restart said')
            self.page.wait_for("document.getElementById('bind-result').textContent.includes('Windows audio restarted')",
                               'the restart in the result box')
            self.set_mock_knobs(engine_running=False)  # the new audio engine process dies too
            self.page.wait_for("document.getElementById('headline').textContent === %s" % json.dumps(ENGINE_DOWN),
                               'the page to say that the audio engine is not running')
            shown = self.text('#messages') + self.text('#bind-result')
            assert 'Windows audio restarted' not in shown, shown
            assert self.js('window.__contradictions') == [], self.js('window.__contradictions')
            self.shoot('engine-down-after-restart')
            self.set_mock_knobs(engine_running=True, mute_applies=False)
            self.page.wait_for("!document.getElementById('mute').disabled", 'the mute button')
            said = self.said_so_far()
            self.page.click('#mute')
            note = 'The mute change did not take effect: Windows endpoint mute update failed.'
            self.page.wait_for("document.getElementById('volume-state').textContent === %s" % json.dumps(note),
                               'the refused mute said under Volume')
            again = [m['text'] for m in self.js('window.__said.slice(%d)' % said) if 'mute' in m['text'].lower()]
            assert not again, 'the refused mute said again: %r' % again
        finally:
            self.set_mock_knobs(engine_running=True, mute_applies=True)
        self.open_advanced()
        self.page.wait_for("!document.getElementById('capture-download').disabled", 'an export on offer')
        for button in ('#capture-check', '#capture-download'):
            self.page.type_into('#preset-name', MISSING_PRESET)
            self.page.click('#preset-load')
            self.page.wait_for("[...document.querySelectorAll('#messages .msg.error')].some(m => "
                               "m.textContent.includes('no such preset'))", 'the preset\'s failure')
            self.page.click(button)
            self.page.wait_for("!document.querySelector('#messages .msg.error')",
                               'the preset\'s failure gone once %s worked' % button)

    def test_export_needs_the_effect_loaded(self):
        """While the effect is not loaded, Export is disabled and the card says why. An Export sent after
        the effect left, just after the page's last status read, is refused by the service: the page
        says why, and the export on offer stays, offered as it was (mock)."""
        if not self.mock:
            raise Skip('the road\'s restarts take longer than the page\'s two seconds between status reads')
        self.set_mock_knobs(export_age=600)
        self.load_effect(False)
        self.open_advanced()
        self.page.wait_for("document.getElementById('capture-export').disabled", 'Export disabled')
        advice = self.text('#capture-advice')
        assert advice.startswith('The effect is not loaded in the audio engine, so nothing records or exports'), advice
        button = self.js("(b => [b.getAttribute('aria-describedby'), b.title])"
                         "(document.getElementById('capture-export'))")
        assert button[0] == 'capture-advice' and 'needs the effect loaded' in button[1], button
        self.shoot('export-not-loaded')
        self.load_effect(True)
        self.page.wait_for("!document.getElementById('capture-export').disabled && "
                           "document.getElementById('capture-advice').textContent === ''", 'Export offered')
        ready = self.service.json('/api/v1/debug/capture/ready')
        assert ready['ready'], ready
        # Another client takes the effect out just after the page's last look, and the user presses Export.
        self.after_next_status_read()
        self.load_effect(False)
        said = self.said_so_far()
        self.page.click('#capture-export')
        self.wait_said(said, 'error', 't.startsWith(%s)' % json.dumps('Capture export failed: ' +
                                                                     mock_service.EXPORT_REFUSED),
                       'the refusal, with its reason')
        assert self.service.json('/api/v1/debug/capture/ready') == ready, 'the export on offer is gone'
        offer = self.text('#capture-ready')
        assert offer.startswith('Export ready: four WAV files') and '(10 minutes ago)' in offer, offer
        assert not self.js("document.getElementById('capture-download').disabled"), 'the export on offer not offered'
        self.page.wait_for("document.getElementById('capture-export').disabled", 'Export disabled again')
        self.load_effect(True)
        # When the service cannot look into the audio engine it cannot tell either, and takes an export:
        # Export stays offered, the card says why it may fail, and an export under way is waited for, not
        # taken for one that no effect is there to write (the effect takes its time here).
        self.set_mock_knobs(status_overrides={'audio_engine': {'running': False, 'apo_loaded': False,
                                                               'error_code': 0x80070005}}, capture_ignores_next=True)
        try:
            self.page.wait_for("!document.getElementById('capture-export').disabled", 'Export offered unchecked')
            advice = self.text('#capture-advice')
            assert advice.startswith('The service could not look into the Windows audio engine'), advice
            self.page.evaluate('performance.clearResourceTimings()')
            self.page.click('#capture-export')
            # Two looks at the export after it was asked for (the status read between them was acted on),
            # or the page no longer waiting.
            self.page.wait_for("(paths => paths.includes('/api/v1/debug/capture') && paths.slice(paths.indexOf("
                               "'/api/v1/debug/capture') + 1).filter(p => p === '/api/v1/debug/capture/ready').length "
                               ">= 2)(performance.getEntriesByType('resource').map(e => new URL(e.name).pathname)) || "
                               "(t => t !== '' && !t.startsWith('Export requested') && !t.startsWith('Export ready'))"
                               "(document.getElementById('capture-ready').textContent)",
                               'the page looking at the export under way')
            waiting = self.text('#capture-ready')
            assert waiting.startswith('Export requested: waiting'), waiting
        finally:
            self.set_mock_knobs(status_overrides={})

    # -- the engine's advice, Help's words, footstep changes in a row, the narrow Algorithm card ----

    def texts_with_codes(self):
        """The overview's headline, its sentence and checklist lines as one text, and the codes shown in
        them without their words beside them."""
        said = self.text('#headline') + ' ' + self.text('#headline-detail') + ' ' + ' | '.join(
            self.js("[...document.querySelectorAll('#health li')].map(li => li.textContent)"))
        bare = [m.group(0) for m in re.finditer(r'(?<!Windows )error \d+(?!: [a-z])|0x[0-9A-F]{8}(?!, [A-Za-z])', said)]
        return said, bare

    def test_engine_advice_fits_its_cause(self):
        """Why the effect runs without its footstep engine, said for its cause: a weights file the engine
        refuses is named with what helps (a valid file in its place, then a restart); a missing engine
        file is named alone; an engine file gone while the engine runs is said as the next restart's loss;
        each code the page shows has its words beside it (mock: it makes the effect's diagnostics)."""
        if not self.mock:
            raise Skip('the mock makes the effect\'s diagnostics and the engine files\' state')
        folder = mock_service.APO_DLL_PATH.rpartition('\\')[0]
        lock = {'pipeline_mode': 1, 'algorithm_requested': True, 'last_algorithm_error': 7}

        def files(library, weights):
            return {'algorithm_present': library and weights, 'engine_library_present': library,
                    'weights_file_present': weights}
        weights_missing = "weights file (model_weights.bin) is missing beside the effect library in " + folder
        # name, effect diagnostics, engine files, state, Restart offered, texts of the headline's sentence,
        # a checklist line (its kind and a text of it), texts said nowhere
        cases = [
            ('weights-refused', dict(lock, last_algorithm_error=4), files(True, True), 'no-engine', True,
             ['The engine refused its weights file, model_weights.bin in ' + folder + ', as not one it can use '
              '(error 4: rejected): audio passes through unchanged.',
              'Put a valid weights file in its place: the reference file that scripts/run.sh writes, or a trained '
              'file in the same format. Then press Restart Windows audio; with the same file, a restart fails the '
              'same way.'],
             ('no', 'Effect passes audio through without the footstep engine: the engine refused its weights file, '
                    'model_weights.bin in ' + folder), ['nrx.dll', 'to start the effect with the engine']),
            ('weights-missing', lock, files(True, False), 'no-engine', False,
             ["The engine's " + weights_missing, 'Put a weights file there (the reference file that '
              'scripts/run.sh writes, or a trained file in the same format), then restart Windows audio'],
             ('no', "Effect passes audio through without the footstep engine: the engine's " + weights_missing),
             ['nrx.dll', 'or its weights file']),
            ('library-missing', dict(lock, algorithm_requested=False, last_algorithm_error=0), files(False, True),
             'no-engine', False, ['The engine library (nrx.dll) is missing beside the effect library in ' + folder],
             ('no', 'the engine library (nrx.dll) is missing'), ['model_weights.bin']),
            ('weights-gone-while-running', {'pipeline_mode': 2}, files(True, False), 'enhancing', False,
             ['are raised at 50 % strength'],
             ('maybe', 'The next restart of Windows audio starts the effect without the footstep engine: the '
                       "engine's " + weights_missing + ', and the effect reads both files each time it starts'), []),
        ]
        # Every code the effect records for its engine, at its last start and from a failure while playing.
        for code in (1, 3, 5, 6, 7, 8):
            cases.append(('code-%d' % code, dict(lock, last_algorithm_error=code), files(True, True), 'no-engine',
                          True, ['(error %d: ' % code], ('no', 'error %d: ' % code), ['has no words']))
            cases.append(('failed-%d' % code, {'pipeline_mode': 3, 'last_algorithm_error': code}, files(True, True),
                          'no-engine', True, ['The engine failed (error %d: ' % code],
                          ('no', 'Footstep engine failed (error %d: ' % code), ['has no words']))
        self.set_mock_knobs(engine_running=True, status_fails=False, status_overrides={})
        self.select_render(mock_service.RENDER_ID)
        self.post_binding(mock_service.RENDER_ID, True, restart=True)
        self.put_footstep(False, 0.5)
        try:
            for name, diagnostics, host, state, restart, in_detail, (kind, in_line), nowhere in cases:
                self.set_mock_knobs(status_overrides={'apo_diagnostics': diagnostics, 'apo_host': host})
                self.wait_state(state)
                try:
                    self.page.wait_for("(([kind, text], detail) => detail.textContent.includes(%s) && [...document."
                                       "querySelectorAll('#health li')].some(li => li.className === kind && "
                                       "li.textContent.includes(text)))(%s, document.getElementById('headline-detail'))"
                                       % (json.dumps(in_detail[0]), json.dumps([kind, in_line])), name)
                except AssertionError:
                    raise AssertionError('%s: %r' % (name, self.texts_with_codes()[0]))
                said, bare = self.texts_with_codes()
                assert all(text in said for text in in_detail) and not any(text in said for text in nowhere), \
                    '%s: %r' % (name, said)
                assert not bare, '%s: codes without their words: %r in %r' % (name, bare, said)
                assert self.visible('#restart-now') == restart, (name, said)
                if not name.startswith(('code-', 'failed-')):
                    self.shoot('engine-' + name)
            # Windows error codes too, known or not.
            for code, words in ((-2147024891, '0x80070005, access denied'),
                                (-2147024864, '0x80070020, Windows error 32')):
                self.set_mock_knobs(status_overrides={'audio_engine': {'apo_loaded': False, 'error_code': code}})
                self.wait_state('engine-unknown')
                self.page.wait_for("document.getElementById('headline-detail').textContent.includes(%s)"
                                   % json.dumps(words), words)
                said, bare = self.texts_with_codes()
                assert not bare, (words, bare, said)
        finally:
            self.set_mock_knobs(status_overrides={})

    # Every headline the overview's table gives: a headline that depends on the state, for each state it
    # depends on.
    HEADLINES = r'''(() => {
      const facts = [];
      for (const on of [true, false]) for (const listed of [true, false]) for (const elsewhere of [[], ['x']]) {
        facts.push({on, listed, elsewhere});
      }
      return [...new Set(PelwarkOverview.headlines.flatMap(h => typeof h === 'function' ? facts.map(h) : [h]))];
    })()'''

    def test_help_explains_every_headline(self):
        """Help's troubleshooting has an entry for each headline the overview can show, in the overview's
        own words; an enhancing effect's sentence links to where Help says which sounds are raised."""
        headlines = self.js(self.HEADLINES)
        assert len(headlines) > 15, headlines
        self.page.navigate(self.base + '/help.html')
        try:
            troubleshooting = self.js("(h => { let text = ''; for (let n = h.nextElementSibling; n && n.tagName !== "
                                      "'H2'; n = n.nextElementSibling) text += ' ' + n.textContent; return text; })"
                                      "(document.getElementById('troubleshooting'))")
            troubleshooting = ' '.join(troubleshooting.split())
            missing = [h for h in headlines if '"%s"' % h not in troubleshooting]
            assert not missing, 'Help has no entry for the headlines %r' % missing
        finally:
            self.page.navigate(self.base + '/')
            self.wait_connected()
        if self.mock:
            self.set_mock_knobs(engine_running=True, status_overrides={})
            self.select_render(mock_service.RENDER_ID)
            self.post_binding(mock_service.RENDER_ID, True, restart=True)
        else:
            self.ensure_bound_and_loaded()
        self.put_footstep(False, 0.5)
        self.wait_state('enhancing')
        link = "document.querySelector('#headline-detail a')"
        assert self.js(link + " && %s.getAttribute('href')" % link) == '/help.html#what-is-raised', \
            self.text('#headline-detail')
        self.follow_link('#headline-detail a')
        try:
            part = ' '.join(self.text('#what-is-raised').split())
            assert 'Which sounds are raised is up to the mask' in part and 'weights file' in part and \
                'between about 150 Hz and 5 kHz' in part, part
        finally:
            self.page.navigate(self.base + '/')
            self.wait_connected()

    def test_footstep_changes_go_one_after_another(self):
        """Two footstep changes within one round trip (the switch, then Strength at once): the second
        builds on what the first sent, so neither undoes the other."""
        self.put_footstep(True, 0.5)
        self.page.wait_for("(s => !document.getElementById('footstep-on').checked && s.value === '50' && !s.disabled)"
                           "(document.getElementById('strength'))", 'the controls at Off and 50 %')
        self.js(FETCH_SPY)
        self.js("""(() => {
          document.getElementById('footstep-on').click();
          const s = document.getElementById('strength');
          s.value = '80';
          s.dispatchEvent(new Event('input', {bubbles: true}));
          s.dispatchEvent(new Event('change', {bubbles: true}));
        })()""")
        self.wait_until(lambda: len(self.sent(FOOTSTEP_PATH)) == 2, 'both changes sent')
        self.after_next_poll_answered(self.page)
        sent = self.sent(FOOTSTEP_PATH)
        both = {'bypass': False, 'enhance_strength': 0.8, 'bypass_all': False}
        assert sent == [dict(both, enhance_strength=0.5), both] and self.footstep() == both, \
            'sent %r, the service holds %r' % (sent, self.footstep())
        self.page.wait_for("(s => document.getElementById('footstep-on').checked && s.value === '80')"
                           "(document.getElementById('strength'))", 'the controls at On and 80 %')

    def test_algorithm_card_even_at_390(self):
        """At 390 px each slider of the Algorithm card and Stereo link stand under their label, with the
        value on the control's line, all from the same left edge; each Stereo link choice shows whole."""
        self.page.navigate(self.base + '/advanced.html')
        try:
            self.wait_connected()
            self.page.resize(390, 900)
            rows = self.js('''['output-trim', 'mask-alpha', 'limiter-ceiling', 'stereo-link'].map(id => {
              const control = document.getElementById(id), row = control.parentElement;
              const box = e => (r => ({top: r.top, bottom: r.bottom, left: r.left}))(e.getBoundingClientRect());
              return {id, label: box(row.querySelector('label')), control: box(control),
                      rest: [...row.children].filter(e => e !== control && e.tagName !== 'LABEL').map(box)};
            })''')
            for row in rows:
                control = row['control']
                assert row['label']['bottom'] <= control['top'] + 1, ('the label beside its control', row)
                assert all(control['top'] - 1 <= (e['top'] + e['bottom']) / 2 <= control['bottom'] + 1
                           for e in row['rest']), ('the value off the control\'s line', row)
            lefts = [row['control']['left'] for row in rows]  # a slider has a margin of 2 px of its own
            assert max(lefts) - min(lefts) <= 3, ('the controls start at different places', rows)
            cut = self.js(self.STEREO_LINK_CUT)
            assert not cut, 'Stereo link choices cut: %r' % cut
            self.shoot('advanced-algorithm')
        finally:
            self.page.resize(1280, 900)
            self.page.navigate(self.base + '/')
            self.wait_connected()


# A group of cases: the page each case starts on, whether the effect is enhancing when it starts,
# and its cases in the order they run against a road (against the mock every order works). CTest
# runs each group as its own test, side by side. A case that no group names runs in DEFAULT_GROUP.
Group = namedtuple('Group', 'name page enhancing cases')
GROUPS = [
    Group('overview', OVERVIEW, False, [
        'test_load_with_token', 'test_strength_change', 'test_system_texts_as_text', 'test_overview_requests',
        'test_first_status_moves_no_card', 'test_pass_through_on_overview',
        'test_footstep_controls_send_only_what_was_touched', 'test_other_endpoint_selected', 'test_mute_read_back',
        'test_layout_at_common_widths', 'test_overview_accessible', 'test_advanced_keeps_token', 'test_help_page',
        'test_help_says_what_the_effect_does', 'test_help_explains_every_headline',
        'test_footstep_changes_go_one_after_another']),
    # The states the road can make too, from a service gone to a dead audio engine.
    Group('overview_states', OVERVIEW, False, [
        'test_service_gone', 'test_dead_engine', 'test_unbind_without_restart',
        'test_restart_sends_binding_read_afresh', 'test_two_endpoints_bound', 'test_page_after_unbind',
        'test_session_problems', 'test_messages_stay_only_while_true', 'test_engine_advice_fits_its_cause']),
    # The mock's walk through every state, the longest case.
    Group('overview_state_table', OVERVIEW, False, ['test_overview_state_table']),
    Group('eq', ADVANCED, True, [
        'test_advanced_accessible', 'test_curve_drawn', 'test_eq_apply', 'test_drag_band',
        'test_eq_editor_says_what_it_stores', 'test_editors_follow_the_effect', 'test_narrow_layout',
        'test_flat_is_the_effects_flat', 'test_curve_marks_what_is_off_the_plot', 'test_diagnostics_rounded',
        'test_diagnostics_before_the_effect_ran', 'test_messages_cover_no_card', 'test_stereo_link_beside_its_label',
        'test_apply_says_what_it_replaced', 'test_edits_made_while_applying_stay_unapplied',
        'test_algorithm_card_even_at_390']),
    Group('presets', ADVANCED, True, [
        'test_preset_save_and_load', 'test_preset_with_markup_name', 'test_api_error_shown', 'test_preset_name_rule',
        'test_reserved_preset_names', 'test_preset_name_rule_is_the_services',
        'test_preset_note_counts_wide_characters', 'test_preset_replacement_said_first',
        'test_preset_names_that_look_alike', 'test_invisible_preset_names_shown', 'test_hand_edited_preset_messages',
        'test_messages_say_the_latest_once', 'test_preset_delete', 'test_preset_list_read_again']),
    Group('captures', ADVANCED, True, [
        'test_export_age', 'test_export_age_ticks', 'test_advanced_requests',
        'test_pass_through_switch_sends_only_itself', 'test_export_failure_in_pass_through',
        'test_capture_length_as_typed', 'test_export_says_what_the_files_hold', 'test_export_after_pass_through',
        'test_export_needs_the_effect_loaded']),
]
DEFAULT_GROUP = Group('more', OVERVIEW, False, [])


def groups():
    """GROUPS with their cases, and DEFAULT_GROUP with the cases no group names (when there are any)."""
    named = {case for group in GROUPS for case in group.cases}
    rest = [name for name in vars(UiTest) if name.startswith('test_') and name not in named]
    return GROUPS + ([DEFAULT_GROUP._replace(cases=rest)] if rest else [])


def grouping_faults():
    """Names in GROUPS that are no case, or that stand there twice."""
    named = [case for group in GROUPS for case in group.cases]
    return sorted({case for case in named if not case.startswith('test_') or not hasattr(UiTest, case)} |
                  {case for case in named if named.count(case) > 1})


def run(args, base_url, token, mock, artifacts):
    """Runs the chosen cases, each from its group's start; returns the exit code."""
    faults = grouping_faults()
    if faults:
        print('FAIL the groups name these cases wrongly (no such case, or twice): %s' % ', '.join(faults))
        return 1
    chosen = [(group, case) for group in groups() for case in group.cases if args.group in (None, group.name)]
    if args.only:
        wanted = args.only.split(',')
        unknown = [case for case in wanted if case not in [c for _, c in chosen]]
        if unknown:
            print('FAIL no such case%s: %s' % (' in the group ' + args.group if args.group else '', ', '.join(unknown)))
            return 1
        chosen = [(group, case) for group, case in chosen if case in wanted]
    if args.shuffle is not None:
        random.Random(args.shuffle).shuffle(chosen)
        print('order (--shuffle %d): %s' % (args.shuffle, ', '.join(case for _, case in chosen)))
    axe_script = AXE_SCRIPT.read_text() if AXE_SCRIPT.is_file() else None
    no_axe = 'skip accessibility checks: axe-core is not installed at %s (bash scripts/install-deps.sh test ' \
        'installs it)' % AXE_SCRIPT
    if not axe_script:
        print(no_axe)
        if mock:
            print('FAIL skipped against the mock, which can run every case: the accessibility checks')
            return 1
    chromium = shutil.which(args.chromium) or args.chromium
    markup = args.markup_preset or (mock_service.MARKUP_PRESET_NAME if mock else None)
    began = time.monotonic()
    failed, skipped = [], []
    with tempfile.TemporaryDirectory(prefix='pelwark-web-ui-') as profile, \
            open(artifacts / 'chromium.log', 'wb') as log:
        browser = Browser(chromium, profile, log)
        try:
            page = browser.new_page(1280, 900)
            page.call('Page.addScriptToEvaluateOnNewDocument', {'source': CSP_WATCH})
            page.call('Page.addScriptToEvaluateOnNewDocument', {'source': MESSAGE_LOG})
            downloads = artifacts / 'downloads'
            browser.send('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': str(downloads)})
            test = UiTest(page, base_url, token, ServiceClient(base_url, token), mock, markup, downloads, artifacts,
                          args.road_command, axe_script)
            for group, case in chosen:
                started = time.monotonic()
                try:
                    test.begin(group)
                    getattr(test, case)()
                    test.check_no_page_faults()
                except Skip as reason:
                    print('skip %s: %s' % (case, reason))
                    skipped.append(case)
                    continue
                except Exception:
                    print('FAIL %s (%.1f s)' % (case, time.monotonic() - started))
                    traceback.print_exc()
                    failed.append(case)
                    try:
                        page.screenshot(artifacts / ('web-ui-failure-%s.png' % case))
                    except Exception as error:  # the browser may be what failed
                        print('  no screenshot of the failure: %s' % error)
                    continue
                print('ok   %s (%.1f s)' % (case, time.monotonic() - started))
            if mock:
                test.count_api_calls()
                print('API calls made by the UI: ' + ', '.join('%s %s' % c for c in sorted(test.api_calls)))
        finally:
            browser.close()
    print('screenshots in %s' % artifacts)
    if not axe_script:
        print(no_axe)
    print('%d cases in %.0f s: %d passed, %d failed, %d skipped' % (
        len(chosen), time.monotonic() - began, len(chosen) - len(failed) - len(skipped), len(failed), len(skipped)))
    if failed:
        print('FAIL %s' % ', '.join(failed))
        return 1
    if mock and skipped:
        # The mock makes every state a case needs: a skip there is a case that did not run.
        print('FAIL skipped against the mock, which can run every case: %s' % ', '.join(skipped))
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--list-groups', action='store_true', help='print the names of the groups and exit')
    parser.add_argument('--chromium', default='/usr/bin/chromium')
    parser.add_argument('--artifacts', type=Path, help='directory for screenshots and logs')
    target = parser.add_mutually_exclusive_group()
    target.add_argument('--mock-web-root', type=Path, help='serve this web root from the mock service')
    target.add_argument('--base-url', help='a running control service, e.g. http://127.0.0.1:17831')
    parser.add_argument('--token', help='the running service\'s session token')
    parser.add_argument('--markup-preset', help='a listed preset whose name holds markup characters')
    parser.add_argument('--group', help='run only the cases of this group')
    parser.add_argument('--only', help='run only these cases (comma-separated), each from its group\'s start')
    parser.add_argument('--shuffle', type=int, metavar='SEED', help='run the cases in an order shuffled with this seed')
    parser.add_argument('--road-command', help='a command that acts on the running road: {action} in it is '
                        'replaced by kill-engine, stop-service, start-service, spoil-binding, mend-binding or '
                        'engine-settled')
    args = parser.parse_args()
    if args.list_groups:
        print('\n'.join(group.name for group in groups()))
        return 0
    if not args.artifacts or not (args.mock_web_root or args.base_url):
        parser.error('--artifacts and one of --mock-web-root and --base-url are needed')
    if args.group and args.group not in [group.name for group in groups()]:
        parser.error('no group %s; the groups: %s' % (args.group, ', '.join(group.name for group in groups())))

    if not shutil.which(args.chromium):
        print('SKIPPED: Chromium not found at %s; the web UI test needs headless Chromium '
              '(Debian package chromium)' % args.chromium)
        return SKIPPED
    args.artifacts.mkdir(parents=True, exist_ok=True)
    if args.base_url:
        if not args.token:
            parser.error('--base-url needs --token')
        return run(args, args.base_url.rstrip('/'), args.token, None, args.artifacts)
    with mock_service.MockService(args.mock_web_root, MOCK_TOKEN, MOCK_STAMP) as mock:
        return run(args, mock.base_url, MOCK_TOKEN, mock, args.artifacts)


if __name__ == '__main__':
    sys.exit(main())
