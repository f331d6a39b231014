"""A stand-in for the control service, for driving the browser UI without Windows.

It serves the four web files (the two pages stamped), applies the service's request gate (Host,
Origin, session token) and answers the API routes with documents of the service's shapes, keeping
a little state so that what the UI changes shows up in the next status. Every request it gets is
recorded; GET /__mock/requests (no token, outside /api/) returns the record as JSON. PUT /__mock/state
sets the knobs of MOCK_KNOBS, for the platform's ways of failing: a mute that Windows does not keep,
a service that stops answering, an audio engine process that died, a restart of the audio service
that fails, an effect that never ran; the age of the export on disk; and preset files as a hand
would write them (preset_files: name -> text).

Preset files behave as on Windows: a name finds its file without letter case, and a file keeps the
name it was created with. Captures are sized as the effect writes them: the effect's two files at
48 kHz and the engine's two at 44.1 kHz, stereo float, as long as recorded since the last arming,
the engine's two ending where pass-through began. As with the service, an export that no loaded
effect can take is refused (503) and one that fails keeps the export on offer.
"""

import json
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

STAMP_PLACEHOLDER = '__PELWARK_UI_STAMP__'
WEB_FILES = {
    '/': ('index.html', 'text/html; charset=utf-8'),
    '/index.html': ('index.html', 'text/html; charset=utf-8'),
    '/advanced.html': ('advanced.html', 'text/html; charset=utf-8'),
    '/help.html': ('help.html', 'text/html; charset=utf-8'),
    '/pelwark-eq.js': ('pelwark-eq.js', 'text/javascript; charset=utf-8'),
}
STAMPED = {'index.html', 'advanced.html'}
# Stricter than what the service sends: the pages must work without any inline script or style.
CSP = ("default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "connect-src 'self'; frame-ancestors 'none'")

RENDER_ID = '{0.0.0.00000000}.{4f7c1d52-8e0b-4a51-9d3e-2b6f5c1a7e90}'
RENDER2_ID = '{0.0.0.00000000}.{9a1e2b3c-4d5e-4f60-8a7b-1c2d3e4f5a6b}'
CAPTURE_ID = '{0.0.1.00000000}.{c3d4e5f6-0718-4293-a4b5-c6d7e8f90a1b}'
# System texts with markup characters: they must reach the page as text.
MARKUP_ENDPOINT_NAME = 'Headset <b>Pro</b> & "Co"'
MARKUP_SESSION_NAME = '<img src=x>game.exe'
MARKUP_PRESET_NAME = '<i>Night</i> & <b>Day</b>'
EMPTY_ZIP = b'PK\x05\x06' + bytes(18)  # an archive with no members: the end record alone
# mute_applies: false answers a mute change as the service does when Windows did not keep it;
# silent: true closes every API connection without an answer, as a stopped service would;
# engine_running: false is a dead audio engine process, which a working restart brings back;
# restart_fails: true answers every restart of the audio service with the stop refused;
# never_ran: true is a control block no effect has written to (every counter 0, no capture report);
# status_fails: true answers the status route with an error;
# capture_ignores_next: true lets the next capture command pass unheeded, as the effect does with a
# command that reaches it while it is being loaded.
# no_fx_key: true takes the effect settings (FxProperties key) from the second playback endpoint, so its
# binding reads as 0x80070002 and binding it fails as the binder says it.
# devices_late: true answers an endpoint listing only once a status read was answered after it came,
# as the one-threaded service does when a page asks for the status and then the endpoints.
MOCK_KNOBS = ('mute_applies', 'silent', 'engine_running', 'restart_fails', 'never_ran', 'status_fails',
              'capture_ignores_next', 'no_fx_key', 'devices_late')
# status_overrides: {section: {member: value}} laid over the status document, for states that only
# the platform makes (a failed binding read, a failed engine snapshot, another sample rate); a value
# that is not an object replaces the member (control_bridge_available false: no control block).
# export_age (seconds): an export on disk written that long ago; export_seconds: one written now
# whose four files are that many seconds long.
# token: the session token from now on, as after a restart of the service (the page keeps its own).
RENDER_CLSID = '{2B1E7F0C-3A4D-4E5F-8A9B-0C1D2E3F4A5B}'
APO_DLL_PATH = 'C:\\ProgramData\\Pelwark\\EffectLibraryRelease\\pelwark_windows_apo.dll'
STOP_REFUSED = -2147023835  # 0x80070425, ERROR_SERVICE_CANNOT_ACCEPT_CTRL
FILE_NOT_FOUND = -2147024894  # 0x80070002
FX_KEY_NOT_OPENED = 'the endpoint FxProperties key could not be opened for writing (run the control service elevated)'
# The service's refusals of an export that no effect can take, and what it adds when one is on offer.
EXPORT_REFUSED = 'nothing was exported: the effect is not loaded in the audio engine, so nothing can write an export'
EXPORT_REFUSED_ENGINE_DOWN = ('nothing was exported: the Windows audio engine is not running, so no effect can '
                              'write an export')
EXPORT_KEPT = '; the export that was ready is kept'
EARLIER_EXPORT_AGE = 3 * 86400 + 600  # the export found on disk at start: from a run days ago
WAV_HEADER_BYTES = 44
FRAME_BYTES = 2 * 4  # stereo float, in every tap
HOST_RATE, ENGINE_RATE = 48000, 44100


def export_bytes(host_seconds, engine_seconds):
    """The four capture files' total size: two host taps and two engine taps."""
    return 4 * WAV_HEADER_BYTES + 2 * FRAME_BYTES * (int(host_seconds * HOST_RATE) + int(engine_seconds * ENGINE_RATE))


def default_band(i):
    return {'type': 0, 'freq_hz': round(20 * 1000 ** (i / 14), 4), 'gain_db': 0, 'q': 0.707}


def default_eq():
    return {'bypass': True, 'fade_ms': 20, 'bands': [default_band(i) for i in range(15)]}


def check_eq_body(body, start):
    """The service's EQ body checks, in its order; returns (settings, error message)."""
    bands = body.get('bands') if isinstance(body, dict) else None
    if not isinstance(bands, list):
        return None, 'bands must be an array'
    if len(bands) != 15:
        return None, 'bands must contain exactly 15 entries'
    out = []
    for band in bands:
        values = [band.get(k) if isinstance(band, dict) else None for k in ('type', 'freq_hz', 'gain_db', 'q')]
        if any(not isinstance(v, (int, float)) or isinstance(v, bool) for v in values):
            return None, 'each band needs type, freq_hz, gain_db and q'
        t, f, g, q = values
        if not 0 <= t <= 8:
            return None, 'band type must be 0..8'
        if not 20 <= f <= 20000:
            return None, 'freq_hz must be 20..20000'
        if not -30 <= g <= 30:
            return None, 'gain_db must be -30..30'
        if not 0.1 <= q <= 18:
            return None, 'q must be 0.1..18'
        out.append({'type': int(t), 'freq_hz': f, 'gain_db': g, 'q': q})
    settings = dict(start, bands=out)
    if isinstance(body.get('bypass'), bool):
        settings['bypass'] = body['bypass']
    fade = body.get('fade_ms')
    if isinstance(fade, (int, float)) and not isinstance(fade, bool):
        if not 1 <= fade <= 200:
            return None, 'fade_ms must be 1..200'
        settings['fade_ms'] = fade
    return settings, ''


def valid_preset_name(name):
    """The service's rule: 1 to 64 bytes of UTF-8, letters, digits, space, - and _ (any byte from
    0x80), no space at either end, not a Windows device name."""
    try:
        raw = name.encode('utf-8')
    except UnicodeEncodeError:  # a lone surrogate: not UTF-8 text
        return False
    if not 1 <= len(raw) <= 64 or raw[0] == 0x20 or raw[-1] == 0x20:
        return False
    if not all(b >= 0x80 or chr(b).isalnum() or b in b' -_' for b in raw):
        return False
    lower = ''.join(c.lower() if 'A' <= c <= 'Z' else c for c in name)
    return lower not in ('con', 'prn', 'aux', 'nul') and not (
        len(lower) == 4 and lower[:3] in ('com', 'lpt') and lower[3] in '123456789\u00b9\u00b2\u00b3')


def file_name_key(name):
    """How Windows matches a file name: each character by its simple upper case."""
    return ''.join(c.upper() if len(c.upper()) == 1 else c for c in name)


def number(body, key):
    value = body.get(key)
    return float(value) if isinstance(value, (int, float)) and not isinstance(value, bool) else None


class MockState:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []
        self.footstep = {'bypass': True, 'bypass_all': False, 'enhance_strength': 0.5}
        self.algorithm = {'output_trim_db': 0, 'mask_time_alpha': 0, 'mask_frequency_smooth': 0,
                          'limiter_enabled': True, 'limiter_ceiling_db': -1, 'stereo_link': 1}
        self.volume = 0.62
        self.muted = False
        self.bound_ids = set()
        # As in Windows, the audio engine loads the effect for the chains as they were when it started:
        # a binding change without a restart leaves the loaded effect as it was.
        self.loaded_for = set()
        self.status_overrides = {}
        self.engine_running = True
        self.engine_pid = 4242
        self.restart_fails = False
        self.selected_render = ''
        self.selected_capture = ''
        self.eq = default_eq()
        self.presets = {MARKUP_PRESET_NAME: json.dumps(default_eq(), separators=(',', ':'))}
        # Files of an earlier run lie in the capture directory until an export replaces them.
        self.capture_exported = True
        self.export_written = int(time.time()) - EARLIER_EXPORT_AGE
        self.export_bytes = export_bytes(120, 120)
        self.capture_state, self.capture_seconds, self.capture_detail = 2, 120, 0
        # The recorder: armed for armed_seconds at armed_at, recording until stopped_at; pass-through
        # on since passthrough_since.
        self.armed_at, self.armed_seconds, self.stopped_at = time.time(), 120, None
        self.passthrough_since = None
        self.mute_applies = True
        self.silent = False
        self.never_ran = False
        self.status_fails = False
        self.capture_ignores_next = False
        self.no_fx_key = False
        self.devices_late = False
        self.status_reads = 0
        self.status_answered = threading.Condition(self.lock)

    def render_id(self):
        return self.selected_render or RENDER_ID

    def keyless(self, endpoint_id):
        return self.no_fx_key and endpoint_id == RENDER2_ID

    def effect_loaded(self):
        return self.engine_running and bool(self.loaded_for) and not self.never_ran

    def status(self):
        diagnostics = {
            'available': True, 'initialize_attempt_count': 3, 'initialize_runtime_count': 2,
            'initialize_discovery_count': 1, 'initialize_count': 3, 'lock_count': 2,
            'initialize_data_size': 80, 'initialize_declared_size': 80, 'initialize_structure': 4,
            'initialize_processing_mode': 2, 'initialize_for_discovery_only': False, 'initialize_stage': 6,
            'initialize_hresult': 0, 'format_negotiation_count': 6, 'input_format_negotiation_count': 3,
            'output_format_negotiation_count': 3, 'get_effects_list_count': 1,
            'get_controllable_effects_list_count': 0, 'get_latency_count': 2,
            'get_input_channel_count_count': 0, 'last_effect_count': 1, 'last_controllable_effect_count': 0,
            'last_latency_nonzero': True, 'last_input_channel_count': 0, 'get_effects_list_succeeded': True,
            'get_controllable_effects_list_succeeded': False, 'get_latency_succeeded': True,
            'get_input_channel_count_succeeded': False, 'lock_attempt_count': 2, 'lock_stage': 8,
            'lock_hresult': 0, 'lock_input_sample_rate': 48000, 'lock_input_channels': 2,
            'lock_input_valid_bits': 32, 'lock_input_container_bytes': 4, 'lock_input_format_type': 1,
            'lock_output_sample_rate': 48000, 'lock_output_channels': 2, 'lock_output_valid_bits': 32,
            'lock_output_container_bytes': 4, 'lock_output_format_type': 1, 'sample_rate': 48000,
            'channels': 2, 'algorithm_requested': True, 'pipeline_mode': 2, 'last_algorithm_error': 0,
            'applied_valid': True, 'applied_bypass': self.footstep['bypass'],
            'applied_bypass_all': self.footstep['bypass_all'],
            'applied_strength': self.footstep['enhance_strength'], 'processing_gain_valid': True,
            'processing_gain_db': -0.012345, 'processing_block_count': 100, 'initialized_mode_mask': 4,
            'locked_mode_mask': 4, 'processed_mode_mask': 4, 'total_processed_blocks': 5000000000,
            'capture_reported': True, 'capture_state': self.capture_state,
            'capture_seconds': self.capture_seconds, 'capture_detail_code': self.capture_detail,
        }
        if self.never_ran:
            diagnostics = {k: (False if isinstance(v, bool) else 0) for k, v in diagnostics.items()}
            diagnostics.update(available=True, applied_bypass=True)
        document = {
            'render': {'available': True, 'volume': self.volume, 'muted': self.muted, 'error_code': 0},
            'footstep': {**{k: self.footstep[k] for k in ('bypass', 'bypass_all', 'enhance_strength')},
                         **self.algorithm},
            'versions': {'app': '1.2.0', 'algorithm': '1.10.0'},
            'control_bridge': 'shared_memory_v8',
            'control_bridge_available': True,
            'apo_diagnostics': diagnostics,
            'apo_host': {'elevated': True, 'clsid_registered': True, 'protected_audio_dg_disabled': False,
                         'apo_dll_present': True, 'algorithm_present': True,
                         'apo_dll_path': APO_DLL_PATH,
                         'render_clsid': RENDER_CLSID, 'engine_library_present': True,
                         'weights_file_present': True},
            'audio_engine': {'running': self.engine_running, 'process_id': self.engine_pid if self.engine_running else 0,
                             'apo_loaded': self.effect_loaded(), 'algorithm_loaded': self.effect_loaded(),
                             'apo_module_path': APO_DLL_PATH if self.effect_loaded() else '', 'error_code': 0},
            'apo_binding': {'endpoint_id': self.render_id(), 'bound': self.render_id() in self.bound_ids,
                            'fx_key_present': True, 'error_code': 0,
                            'chain': [RENDER_CLSID] if self.render_id() in self.bound_ids else []},
        }
        if self.keyless(self.render_id()):
            document['apo_binding'].update(fx_key_present=False, error_code=FILE_NOT_FOUND)
        for section, members in self.status_overrides.items():
            if isinstance(members, dict):
                document[section].update(members)
            else:
                document[section] = members
        return document

    def devices(self):
        def endpoint(ep_id, name, default, selected, peak, sessions, render):
            record = {'id': ep_id, 'name': name, 'is_default': default, 'is_selected': selected,
                      'peak': peak, 'sessions': sessions}
            if render:
                record['apo_bound'] = ep_id in self.bound_ids
            return record
        render_sel, capture_sel = self.render_id(), self.selected_capture or CAPTURE_ID
        return {
            'render': [endpoint(RENDER_ID, 'Speakers (Realtek Audio)', True, render_sel == RENDER_ID, 0.42,
                                ['game.exe', MARKUP_SESSION_NAME], True),
                       endpoint(RENDER2_ID, MARKUP_ENDPOINT_NAME, False, render_sel == RENDER2_ID, 0.0, [], True)],
            'capture': [endpoint(CAPTURE_ID, 'Microphone (USB)', True, capture_sel == CAPTURE_ID, 0.01, [],
                                 False)],
            'default_render_endpoint_id': RENDER_ID,
            'default_capture_endpoint_id': CAPTURE_ID,
            'selected_render_endpoint_id': render_sel,
            'selected_capture_endpoint_id': capture_sel,
            'error_code': 0,
        }


OK = {'ok': True}


class Handler(BaseHTTPRequestHandler):
    server_version = 'PelwarkMock'
    protocol_version = 'HTTP/1.1'

    def log_message(self, fmt, *args):  # keep the test output quiet
        pass

    @property
    def state(self):
        return self.server.state

    def do_GET(self):
        self.handle_one()

    do_PUT = do_POST = do_DELETE = do_PATCH = do_GET

    def send(self, status, content_type, body, extra=()):
        data = body if isinstance(body, bytes) else body.encode('utf-8')
        self.send_response(status)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(data)))
        self.send_header('Connection', 'close')
        self.send_header('Cache-Control', 'no-store')
        self.send_header('X-Content-Type-Options', 'nosniff')
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def send_json(self, document, status=200):
        self.send(status, 'application/json; charset=utf-8',
                  json.dumps(document, separators=(',', ':'), ensure_ascii=False), [('Content-Security-Policy', CSP)])

    def error(self, status, message):
        self.send_json({'error': message}, status)

    def handle_one(self):
        length = int(self.headers.get('Content-Length') or 0)
        raw_body = self.rfile.read(length) if length else b''
        route = self.path.split('?', 1)[0]
        port = self.server.server_address[1]
        host = self.headers.get('Host', '')
        origin = self.headers.get('Origin')
        local = ('127.0.0.1:%d' % port, 'localhost:%d' % port)
        if host not in local[:1] and host.lower() != local[1]:
            return self.error(403, 'invalid local origin')
        if origin is not None and origin != 'http://' + local[0] and origin.lower() != 'http://' + local[1]:
            return self.error(403, 'invalid local origin')
        if self.command == 'GET' and route == '/__mock/requests':
            with self.state.lock:
                return self.send_json(self.state.requests)
        if self.command == 'PUT' and route == '/__mock/state':
            knobs = json.loads(raw_body)
            with self.state.lock:
                for name in MOCK_KNOBS:
                    if name in knobs:
                        setattr(self.state, name, knobs[name] is True)
                if 'token' in knobs:
                    self.server.token = knobs['token']
                if 'status_overrides' in knobs:
                    self.state.status_overrides = knobs['status_overrides']
                if 'export_age' in knobs:
                    self.state.capture_exported = True
                    self.state.export_written = int(time.time()) - int(knobs['export_age'])
                if 'export_seconds' in knobs:
                    self.state.capture_exported = True
                    self.state.export_written = int(time.time())
                    self.state.export_bytes = export_bytes(knobs['export_seconds'], knobs['export_seconds'])
                for name, text in knobs.get('preset_files', {}).items():
                    self.state.presets[name] = text
            return self.send_json(OK)
        if self.command == 'GET' and route in WEB_FILES:
            name, content_type = WEB_FILES[route]
            text = (self.server.web_root / name).read_text(encoding='utf-8')
            if name in STAMPED:
                text = text.replace(STAMP_PLACEHOLDER, self.server.stamp)
            return self.send(200, content_type, text, [('Content-Security-Policy', CSP)])
        if not route.startswith('/api/'):
            return self.error(404, 'route not found')
        if self.state.silent:
            self.close_connection = True
            return
        with self.state.lock:
            self.state.requests.append({'method': self.command, 'path': self.path,
                                        'token': self.headers.get('x-pelwark-token'),
                                        'agent': self.headers.get('User-Agent', ''),
                                        'body': raw_body.decode('utf-8', 'replace')})
        if self.headers.get('x-pelwark-token') != self.server.token:
            return self.error(401, 'missing or invalid session token')
        try:
            body = json.loads(raw_body) if raw_body else {}
        except ValueError:
            body = {}
        if not isinstance(body, dict):
            body = {}
        with self.state.lock:
            return self.route(route, body)

    def route(self, route, body):
        s, method = self.state, self.command
        if method == 'GET' and route == '/api/v1/status':
            s.status_reads += 1
            s.status_answered.notify_all()
            if s.status_fails:
                return self.error(500, 'the status could not be built')
            return self.send_json(s.status())
        if method == 'PUT' and route == '/api/v1/render/effects/algorithm':
            return self.put_algorithm(body)
        if method == 'PUT' and route == '/api/v1/render/effects/eq':
            settings, message = check_eq_body(body, s.eq)
            if settings is None:
                return self.error(400, message)
            s.eq = settings
            return self.send_json(OK)
        if method == 'GET' and route == '/api/v1/render/effects/eq':
            return self.send_json(s.eq)
        if route.startswith('/api/v1/eq/presets'):
            return self.presets(route, body)
        if method == 'POST' and route == '/api/v1/debug/capture':
            action = body.get('action')
            if action not in ('start', 'stop', 'export'):
                return self.error(400, 'action must be start, stop or export')
            seconds = number(body, 'seconds')
            if seconds is not None and not 1 <= seconds <= 300:
                return self.error(400, 'seconds must be between 1 and 300')
            if action == 'export' and not s.effect_loaded():
                refused = EXPORT_REFUSED if s.engine_running else EXPORT_REFUSED_ENGINE_DOWN
                return self.error(503, refused + (EXPORT_KEPT if s.capture_exported else ''))
            # As the effect does: an export fails when pass-through kept the engine's capture points empty
            # since the recorder was armed, and the service then keeps the export on offer.
            now = time.time()
            if s.capture_ignores_next:
                s.capture_ignores_next = False
            elif action == 'start':
                s.armed_at, s.armed_seconds, s.stopped_at = now, int(seconds or 120), None
                s.capture_state, s.capture_seconds, s.capture_detail = 1, s.armed_seconds, 0
            elif action == 'stop':
                s.stopped_at = s.stopped_at or now
                s.capture_state, s.capture_seconds, s.capture_detail = 0, 0, 0
            else:
                end = s.stopped_at or now
                engine_end = min(end, s.passthrough_since) if s.passthrough_since is not None else end
                host = min(s.armed_seconds, end - s.armed_at)
                engine = min(s.armed_seconds, max(0.0, engine_end - s.armed_at))
                failed = engine <= 0
                s.capture_state, s.capture_seconds, s.capture_detail = (3, s.armed_seconds, 1) if failed \
                    else (2, s.armed_seconds, 0)
                if not failed:
                    s.capture_exported = True
                    s.export_bytes = export_bytes(host, engine)
                    s.export_written = int(now)
            return self.send_json({'ok': True, 'applies_within_seconds': 1})
        if method == 'GET' and route == '/api/v1/debug/capture/ready':
            ready = s.capture_exported
            return self.send_json({'ready': ready, 'bytes': s.export_bytes if ready else 0,
                                   'written_unix_seconds': s.export_written if ready else 0})
        if method == 'GET' and route == '/api/v1/debug/capture/download':
            if not s.capture_exported:
                return self.error(404, 'no exported capture found -- export first')
            return self.send(200, 'application/zip', EMPTY_ZIP,
                             [('Content-Disposition', 'attachment; filename="pelwark-capture-mock.zip"')])
        if method == 'GET' and route == '/api/v1/devices':
            if s.devices_late:
                reads = s.status_reads
                s.status_answered.wait_for(lambda: s.status_reads > reads, timeout=10)
            return self.send_json(s.devices())
        if method == 'PUT' and route in ('/api/v1/devices/render', '/api/v1/devices/capture'):
            endpoint_id = body.get('endpoint_id')
            if not isinstance(endpoint_id, str) or not endpoint_id:
                return self.error(400, 'endpoint_id must be a non-empty string')
            render = route.endswith('/render')
            if endpoint_id not in ((RENDER_ID, RENDER2_ID) if render else (CAPTURE_ID,)):
                return self.error(404, 'active endpoint not found for this direction')
            if render:
                s.selected_render = endpoint_id
            else:
                s.selected_capture = endpoint_id
            return self.send_json(OK)
        if method == 'POST' and route == '/api/v1/render/apo':
            return self.bind(body)
        if method == 'PUT' and route == '/api/v1/render/volume':
            volume = number(body, 'volume')
            if volume is None or not 0 <= volume <= 1:
                return self.error(400, 'volume must be between 0 and 1')
            s.volume = volume
            return self.send_json(OK)
        if method == 'PUT' and route == '/api/v1/render/mute':
            if not isinstance(body.get('muted'), bool):
                return self.error(400, 'muted must be a boolean')
            if not s.mute_applies:
                return self.error(503, 'Windows endpoint mute update failed')
            s.muted = body['muted']
            return self.send_json(OK)
        if method == 'PUT' and route == '/api/v1/render/effects/footstep':
            strength = number(body, 'enhance_strength')
            if not isinstance(body.get('bypass'), bool) or strength is None or not 0 <= strength <= 1:
                return self.error(400, 'bypass and enhance_strength (0..1) are required')
            bypass_all = body.get('bypass_all') is True
            if bypass_all != s.footstep['bypass_all']:
                s.passthrough_since = time.time() if bypass_all else None
            s.footstep = {'bypass': body['bypass'], 'bypass_all': bypass_all, 'enhance_strength': strength}
            return self.send_json(OK)
        return self.error(404, 'route not found')

    def put_algorithm(self, body):
        checks = [('output_trim_db', -60, 20, 'output_trim_db must be between -60 and 20'),
                  ('mask_time_alpha', 0, 0.95, 'mask_time_alpha must be between 0 and 0.95'),
                  ('mask_frequency_smooth', 0, 1, 'mask_frequency_smooth must be 0 or 1'),
                  ('limiter_ceiling_db', -12, 0, 'limiter_ceiling_db must be between -12 and 0'),
                  ('stereo_link', 0, 2, 'stereo_link must be 0, 1 or 2')]
        updated = dict(self.state.algorithm)
        for key, low, high, message in checks:
            value = number(body, key)
            if value is None:
                continue
            if not low <= value <= high:
                return self.error(400, message)
            updated[key] = int(value) if key in ('mask_frequency_smooth', 'stereo_link') else value
        if isinstance(body.get('limiter_enabled'), bool):
            updated['limiter_enabled'] = body['limiter_enabled']
        self.state.algorithm = updated
        return self.send_json(OK)

    def presets(self, route, body):
        s, method, prefix = self.state, self.command, '/api/v1/eq/presets/'
        if method == 'GET' and route == '/api/v1/eq/presets':
            return self.send_json({'presets': list(s.presets)})
        if not route.startswith(prefix) or len(route) <= len(prefix):
            return self.error(404, 'route not found')
        name = urllib.parse.unquote_plus(route[len(prefix):], errors='surrogateescape')
        if not valid_preset_name(name):
            return self.error(400, 'preset name may contain letters, digits, spaces, - and _ only')
        # The file the name finds, as a case-blind file system finds it; it keeps its first name.
        stored = next((n for n in s.presets if file_name_key(n) == file_name_key(name)), None)
        if method == 'GET':
            if stored is None:
                return self.error(404, 'no such preset')
            return self.send(200, 'application/json; charset=utf-8', s.presets[stored],
                             [('Content-Security-Policy', CSP)])
        if method == 'PUT':
            settings, message = check_eq_body(body, {'bypass': True, 'fade_ms': 20})
            if settings is None:
                return self.error(400, message)
            s.presets[stored or name] = json.dumps(settings, separators=(',', ':'))
            return self.send_json(OK)
        if method == 'DELETE':
            if stored is None:
                return self.error(404, 'no such preset')
            del s.presets[stored]
            return self.send_json(OK)
        return self.error(405, 'unsupported method')

    def bind(self, body):
        attach = body.get('attach')
        if not isinstance(attach, bool):
            return self.error(400, 'attach must be a boolean')
        endpoint_id = body.get('endpoint_id')
        if not isinstance(endpoint_id, str) or not endpoint_id:
            endpoint_id = self.state.render_id()
        if not endpoint_id.startswith('{0.0.0.'):
            return self.error(400, 'endpoint_id must be a render endpoint identifier')
        s = self.state
        if s.keyless(endpoint_id):
            return self.error(503, FX_KEY_NOT_OPENED)
        was_bound = endpoint_id in s.bound_ids
        if attach:
            s.bound_ids.add(endpoint_id)
            detail = 'endpoint was already bound' if was_bound else 'endpoint bound and a default-mode list was added'
        else:
            s.bound_ids.discard(endpoint_id)
            detail = 'endpoint unbound' if was_bound else 'endpoint was not bound'
        restart = body.get('restart_audio')
        restart = restart if isinstance(restart, bool) else True
        restarted, error, restart_detail = False, 0, ''
        if restart and s.restart_fails:
            error, restart_detail = STOP_REFUSED, 'Audiosrv did not accept the stop request'
        elif restart:
            restarted, restart_detail = True, 'audio stack restarted'
            s.engine_running = True
            s.loaded_for = set(s.bound_ids)
            s.engine_pid += 4
        return self.send_json({'ok': True, 'bound': attach, 'endpoint_id': endpoint_id, 'detail': detail,
                               'audio_restarted': restarted, 'audio_restart_error': error,
                               'audio_restart_detail': restart_detail})


class MockService:
    """Runs the mock on 127.0.0.1 and an ephemeral port in a background thread."""

    def __init__(self, web_root, token, stamp):
        self.httpd = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.httpd.web_root = Path(web_root)
        self.httpd.stamp = stamp
        self.token = token
        self.reset()
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def reset(self):
        """The service as it started, with an empty record: for the next case, while no page reads it."""
        self.httpd.state = MockState()
        self.httpd.token = self.token

    @property
    def base_url(self):
        return 'http://127.0.0.1:%d' % self.httpd.server_address[1]

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
