#!/usr/bin/env python3
"""Drives the Pelwark browser UI in headless Chromium and checks what reaches the service.

Either against the built-in mock service (--mock-web-root: serves that web root, records every
request) or against a running control service (--base-url and --token). Screenshots of the two
control pages land in --artifacts. Exit code 77 (skipped) when Chromium is missing.
"""

import argparse
import http.client
import json
import math
import shutil
import sys
import tempfile
import time
import traceback
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cdp import Browser  # noqa: E402
import mock_service  # noqa: E402

SKIPPED = 77
TEST_PRESET = 'Web UI test'
MISSING_PRESET = 'Missing preset zz'
MOCK_TOKEN = 'a' * 16 + '0123456789abcdef' * 2
MOCK_STAMP = '2026-12-13 14:05:09'

# Records CSP violations; DevTools injects it before any page script runs.
CSP_WATCH = ("window.__cspViolations = []; document.addEventListener('securitypolicyviolation', "
             "e => window.__cspViolations.push(e.violatedDirective + ' ' + e.blockedURI));")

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
    def __init__(self, page, base_url, token, service, mock, markup_preset, downloads):
        self.page, self.base, self.token, self.downloads = page, base_url, token, downloads
        self.service, self.mock, self.markup_preset = service, mock, markup_preset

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

    def wait_until(self, condition, what, timeout=20):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError('timed out waiting for ' + what)
            time.sleep(0.05)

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

    def claims_problem(self, status):
        """What the overview claims beyond the status, or None. The effect's diagnostics outlive its
        last lock, so processing may be claimed only while the audio engine has the effect loaded."""
        engine, fs = status['audio_engine'], status['footstep']
        loaded = engine['running'] and engine['apo_loaded']
        on = not fs['bypass'] and not fs['bypass_all']
        headline, health = self.text('#headline'), self.text('#health')
        if not loaded:
            claimed = [c for c in ('Footstep enhancement is ON', 'Footstep engine active', 'Effect applied')
                       if c in headline + health]
            if claimed:
                return 'claims %r with the effect not loaded' % claimed
            if on and headline != 'Enhancement is on, but the effect is not loaded':
                return 'headline %r does not say that the effect is not loaded' % headline
        elif on and status['apo_diagnostics']['pipeline_mode'] == 2 and headline != 'Footstep enhancement is ON':
            return 'headline %r with the engine active' % headline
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

    def check_no_page_faults(self):
        violations = self.js('window.__cspViolations')
        assert violations == [], 'content security policy violations: %r' % violations
        thrown = [e for e in self.page.browser.events if e['method'] == 'Runtime.exceptionThrown']
        assert not thrown, 'uncaught script errors: %r' % [
            e['params']['exceptionDetails'].get('exception', {}).get('description') for e in thrown]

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
            assert any(o.startswith(mock_service.MARKUP_ENDPOINT_NAME) for o in options), options
            self.page.wait_for("[...document.querySelectorAll('#sessions .tag')].some(t => t.textContent === %s)"
                               % json.dumps(mock_service.MARKUP_SESSION_NAME), 'the session names')

    def test_overview_requests(self):
        """What each overview control sends (mock only: binding restarts the audio service)."""
        if not self.mock:
            return
        self.page.wait_for("!document.getElementById('volume').disabled", 'the volume slider')
        sent = self.expect_request(lambda: self.page.click('#volume', 0.3), 'PUT', '/api/v1/render/volume', None)
        volume = int(self.js("document.getElementById('volume').value"))
        assert sent == {'volume': volume / 100} and volume != 62, (sent, volume)
        self.expect_request(lambda: self.page.click('#mute'), 'PUT', '/api/v1/render/mute', {'muted': True})
        self.expect_request(lambda: self.set_field('#render-endpoint', mock_service.RENDER2_ID),
                            'PUT', '/api/v1/devices/render', {'endpoint_id': mock_service.RENDER2_ID})
        self.page.wait_for("document.getElementById('binding-endpoint').textContent === %s"
                           % json.dumps(mock_service.MARKUP_ENDPOINT_NAME), 'the status of the new endpoint')
        self.expect_request(lambda: self.page.click('#bind'), 'POST', '/api/v1/render/apo',
                            {'attach': True, 'restart_audio': True, 'endpoint_id': mock_service.RENDER2_ID})
        self.page.wait_for("document.getElementById('bind-result').textContent.includes('bound <render> effect')"
                           " && document.getElementById('bind-result').textContent.includes('Audiosrv restarted')",
                           'the binding result')
        assert self.js("document.querySelectorAll('#bind-result render').length") == 0

    def test_page_after_unbind(self):
        """Enhancing with the effect loaded, then unbound: the last lock's diagnostics stay in the
        status and the page must stop claiming them (mock only: unbinding restarts the audio service;
        on the road the end-to-end run has unbound it before this test loads the page)."""
        if not self.mock:
            return
        self.service.call('PUT', '/api/v1/render/effects/footstep',
                          {'bypass': False, 'enhance_strength': 1, 'bypass_all': False})
        self.check_claims_match_status()
        assert 'Footstep engine active' in self.text('#health')
        self.page.click('#unbind')
        self.page.wait_for("document.getElementById('bind-result').textContent.includes('not in the endpoint')",
                           'the unbinding result')
        self.check_claims_match_status()
        assert 'Audio plays unprocessed' in self.text('#headline-detail')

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

    def test_no_answer(self):
        """A service that stops answering: a short pill, and no claim left from the last status."""
        if not self.mock:
            return
        self.set_mock_knobs(silent=True)
        self.page.wait_for("document.getElementById('link-state').textContent === 'Offline' && "
                           "document.getElementById('headline').textContent === 'The control service does not answer'"
                           " && document.getElementById('health').children.length === 0", 'the page to drop its claims')
        assert self.js("(p => p.scrollWidth <= p.clientWidth)(document.getElementById('link-state'))")
        self.set_mock_knobs(silent=False)
        self.wait_connected()
        self.check_claims_match_status()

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

    def test_advanced_keeps_token(self):
        self.follow_link('nav a[href="/advanced.html"]')
        self.wait_connected()
        assert 'advanced.html' in self.js('location.pathname')
        self.page.wait_for("document.querySelectorAll('#eq-bands tr').length === 15", 'the band table')

    def test_preset_save_and_load(self):
        self.set_field('#eq-bands tr:nth-child(1) select', 1)
        for column, value in ((3, 1000), (4, 12), (5, 1)):
            self.set_field('#eq-bands tr:nth-child(1) td:nth-child(%d) input' % column, value)
        if self.js("document.getElementById('eq-bypass').checked"):
            self.page.click('label.switch:has(#eq-bypass)')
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
        self.page.click('#eq-apply')
        self.wait_until(lambda: self.service.json('/api/v1/render/effects/eq')['bands'][0]['type'] == 1,
                        'the EQ to reach the service')
        eq = self.service.json('/api/v1/render/effects/eq')
        assert eq['bands'][0] == {'type': 1, 'freq_hz': 1000, 'gain_db': 12, 'q': 1}, eq['bands'][0]

    def test_drag_band(self):
        """Dragging the handle of band 1 right and down raises its frequency and lowers its gain."""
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
            return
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
            return
        stamp = time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(ready['written_unix_seconds']))
        self.page.wait_for("document.getElementById('capture-ready').textContent.includes(%s)"
                           % json.dumps('written ' + stamp), 'the time of the export on offer')
        if self.mock:
            assert '(3 days ago)' in self.text('#capture-ready'), self.text('#capture-ready')

    def test_advanced_requests(self):
        """What the algorithm, pass-through and capture controls send (mock only)."""
        if not self.mock:
            return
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

    def test_help_page(self):
        self.follow_link('nav a[href="/help.html"]')
        assert self.js("document.querySelector('h1').textContent") == 'Help'
        # The style sheet comes from the script: the page must not render unstyled.
        assert self.js("getComputedStyle(document.body).backgroundColor") == 'rgb(14, 17, 22)'
        self.check_no_page_faults()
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
            try:
                for path in ('/', '/advanced.html'):
                    page.navigate(self.base + path + ('?token=' + token if token and path == '/' else ''))
                    page.wait_for("document.getElementById('link-state').textContent === %s && "
                                  "document.querySelector('main').textContent.includes(%s)"
                                  % (json.dumps(title), json.dumps(title)), 'the message %r on %s' % (title, path))
                    time.sleep(2.5)  # another status poll, and the advanced page's own first reads
                    enabled = page.evaluate("[...document.querySelectorAll('main button, main input, main select')]"
                                            ".filter(e => !e.disabled).map(e => e.id || e.tagName)")
                    assert enabled == [], '%s on %s leaves controls enabled: %r' % (title, path, enabled)
                    toasts = page.evaluate("[...document.querySelectorAll('#messages .msg')].map(m => m.textContent)")
                    assert toasts == [], 'more than the one message on %s: %r' % (path, toasts)
                    main = page.evaluate("document.querySelector('main').textContent")
                    assert 'pelwark_control_demo printed' in main and 'Reading the status' not in main, main
            finally:
                page.close()
        if self.mock:
            sent = [r for r in self.mock_requests() if r['token'] != self.token and r['method'] != 'GET']
            assert not sent, 'the page sent changes without a valid token: %r' % sent

    def test_preset_delete(self):
        self.set_field('#preset-list', TEST_PRESET)
        self.page.click('#preset-delete')
        self.page.click('#preset-delete')
        self.page.wait_for('![...document.querySelectorAll("#preset-list option")].some(o => o.value === %s)'
                           % json.dumps(TEST_PRESET), 'the deleted preset to leave the list')
        status, _ = self.service.call('GET', '/api/v1/eq/presets/' + urllib.parse.quote(TEST_PRESET))
        assert status == 404, 'the preset is still stored'


def run(args, base_url, token, mock, artifacts):
    chromium = shutil.which(args.chromium) or args.chromium
    markup = args.markup_preset or (mock_service.MARKUP_PRESET_NAME if mock else None)
    with tempfile.TemporaryDirectory(prefix='pelwark-web-ui-') as profile, \
            open(artifacts / 'chromium.log', 'wb') as log:
        browser = Browser(chromium, profile, log)
        try:
            page = browser.new_page(1280, 900)
            page.call('Page.addScriptToEvaluateOnNewDocument', {'source': CSP_WATCH})
            downloads = artifacts / 'downloads'
            shutil.rmtree(downloads, ignore_errors=True)
            downloads.mkdir()
            browser.send('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': str(downloads)})
            test = UiTest(page, base_url, token, ServiceClient(base_url, token), mock, markup, downloads)
            overview = ['test_load_with_token', 'test_strength_change', 'test_system_texts_as_text',
                        'test_overview_requests', 'test_page_after_unbind', 'test_mute_read_back', 'test_no_answer',
                        'test_layout_at_common_widths']
            advanced = ['test_advanced_keeps_token', 'test_preset_save_and_load', 'test_curve_drawn',
                        'test_eq_apply', 'test_drag_band', 'test_preset_with_markup_name', 'test_api_error_shown',
                        'test_export_age', 'test_advanced_requests']
            cases = (overview + ['shot:overview.png'] + advanced +
                     ['shot:advanced.png', 'test_preset_delete', 'test_help_page', 'test_session_problems'])
            for case in cases:
                if case.startswith('shot:'):
                    test.check_no_page_faults()
                    page.screenshot(artifacts / ('web-ui-' + case[5:]))
                    continue
                try:
                    getattr(test, case)()
                except Exception:
                    page.screenshot(artifacts / 'web-ui-failure.png')
                    print('FAIL %s' % case)
                    traceback.print_exc()
                    return 1
                print('ok   %s' % case)
            test.check_no_page_faults()
            if mock:
                calls = sorted({(r['method'], r['path'].split('?')[0]) for r in test.mock_requests()})
                print('API calls made by the UI: ' + ', '.join('%s %s' % c for c in calls))
            print('screenshots in %s' % artifacts)
            return 0
        finally:
            browser.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--chromium', default='/usr/bin/chromium')
    parser.add_argument('--artifacts', required=True, type=Path, help='directory for screenshots and logs')
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument('--mock-web-root', type=Path, help='serve this web root from the mock service')
    target.add_argument('--base-url', help='a running control service, e.g. http://127.0.0.1:17831')
    parser.add_argument('--token', help='the running service\'s session token')
    parser.add_argument('--markup-preset', help='a listed preset whose name holds markup characters')
    args = parser.parse_args()

    if not shutil.which(args.chromium):
        print('SKIPPED: Chromium not found at %s; the web UI test needs headless Chromium '
              '(Debian package chromium)' % args.chromium)
        return SKIPPED
    args.artifacts.mkdir(parents=True, exist_ok=True)
    if args.base_url:
        if not args.token:
            parser.error('--base-url needs --token')
        return run(args, args.base_url.rstrip('/'), args.token, False, args.artifacts)
    with mock_service.MockService(args.mock_web_root, MOCK_TOKEN, MOCK_STAMP) as mock:
        return run(args, mock.base_url, MOCK_TOKEN, True, args.artifacts)


if __name__ == '__main__':
    sys.exit(main())
