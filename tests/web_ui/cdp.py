"""A minimal DevTools protocol client for headless Chromium, standard library only.

Chromium is started with --remote-debugging-pipe: it reads commands from its file descriptor 3 and
writes answers and events to descriptor 4, each message JSON ended by a NUL byte. No port is opened
and no websocket is needed.
"""

import base64
import fcntl
import json
import os
import select
import subprocess
import time

CHROMIUM_FLAGS = [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-default-apps', '--disable-extensions', '--mute-audio', '--hide-scrollbars',
    '--remote-debugging-pipe',
]
# How long the browser may take over one command, and a page to come to a state it is waited for:
# each takes well under a second on a quiet machine, and one command has taken more than 20 s
# beside busy loops on every core.
COMMAND_SECONDS = 60
WAIT_SECONDS = 40


# Measures the element a click is meant for and aims the next click at it: until that click has
# reached it, mouse events that find another element under the pointer are stopped before the page
# sees them (the page moved between the measuring and the click), and AIM_MISSED says so.
AIM = r'''((selector) => {
  const e = document.querySelector(selector);
  if (!e) return null;
  if (!window.__aimGuard) {
    window.__aimGuard = true;
    const guard = (event) => {
      const aim = window.__aim;
      if (!aim || aim.hit) return;
      if (aim.element.contains(event.target)) {
        aim.hit = event.type === 'click';  // what the click then does (a label's input) is the page's
        return;
      }
      aim.missed = true;
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click']) {
      window.addEventListener(type, guard, true);
    }
  }
  e.scrollIntoView({block: "center"});
  const r = e.getBoundingClientRect();
  window.__aim = {element: e, hit: false, missed: false};
  return [r.left, r.top, r.width, r.height];
})(%s)'''
AIM_MISSED = ('(() => { const aim = window.__aim; window.__aim = null; '
              'return !!aim && aim.missed && !aim.hit; })()')


class CdpError(RuntimeError):
    pass


class Browser:
    def __init__(self, executable, user_data_dir, log_file):
        low_r, self._to_browser = os.pipe()
        self._from_browser, low_w = os.pipe()
        # The child's ends move above 9 so that they can never collide with 3 and 4 below.
        to_browser_r = fcntl.fcntl(low_r, fcntl.F_DUPFD_CLOEXEC, 10)
        from_browser_w = fcntl.fcntl(low_w, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(low_r)
        os.close(low_w)

        # bash (dash takes one-digit descriptors only) puts the two pipe ends on descriptors 3 and 4 and then becomes the browser.
        wiring = 'exec "$@" 3<&%d 4>&%d %d<&- %d>&-' % (to_browser_r, from_browser_w, to_browser_r, from_browser_w)
        self.process = subprocess.Popen(
            ['/bin/bash', '-c', wiring, 'bash', executable, *CHROMIUM_FLAGS,
             '--user-data-dir=' + str(user_data_dir), 'about:blank'],
            stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file,
            pass_fds=(to_browser_r, from_browser_w))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b''
        self._next_id = 0
        self.events = []

    def close(self):
        try:
            self.send('Browser.close', timeout=5)
        except (CdpError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass

    def _read_message(self, deadline):
        while b'\0' not in self._buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise CdpError('timed out waiting for the browser')
            ready, _, _ = select.select([self._from_browser], [], [], remaining)
            if not ready:
                continue
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise CdpError('the browser closed its protocol pipe')
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b'\0', 1)
        return json.loads(message)

    def send(self, method, params=None, session_id=None, timeout=COMMAND_SECONDS):
        self._next_id += 1
        command = {'id': self._next_id, 'method': method, 'params': params or {}}
        if session_id:
            command['sessionId'] = session_id
        os.write(self._to_browser, json.dumps(command).encode() + b'\0')
        deadline = time.monotonic() + timeout
        while True:
            message = self._read_message(deadline)
            if message.get('id') == self._next_id:
                if 'error' in message:
                    raise CdpError('%s: %s' % (method, message['error'].get('message')))
                return message.get('result', {})
            if 'method' in message:
                self.events.append(message)

    def wait_event(self, method, session_id, timeout=COMMAND_SECONDS):
        """Returns (and drops) the first recorded or arriving event of this method and session."""
        deadline = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event['method'] == method and event.get('sessionId') == session_id:
                    return self.events.pop(i)
            message = self._read_message(deadline)
            if 'method' in message:
                self.events.append(message)

    def new_page(self, width, height):
        # The first command also waits for the browser to start, which is slow on a busy machine.
        target = self.send('Target.createTarget', {'url': 'about:blank'}, timeout=60)['targetId']
        session = self.send('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        return Page(self, target, session, width, height)


class Page:
    def __init__(self, browser, target_id, session_id, width, height):
        self.browser = browser
        self.target = target_id
        self.session = session_id
        self.call('Page.enable')
        self.call('Runtime.enable')
        self.resize(width, height)

    def resize(self, width, height):
        self.call('Emulation.setDeviceMetricsOverride',
                  {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False})

    def close(self):
        self.browser.send('Target.closeTarget', {'targetId': self.target})

    def call(self, method, params=None, timeout=COMMAND_SECONDS):
        return self.browser.send(method, params, self.session, timeout)

    def navigate(self, url):
        self.browser.events = [e for e in self.browser.events if e['method'] != 'Page.loadEventFired']
        result = self.call('Page.navigate', {'url': url})
        if result.get('errorText'):
            raise CdpError('navigation to %s failed: %s' % (url, result['errorText']))
        self.browser.wait_event('Page.loadEventFired', self.session)

    def evaluate(self, expression, timeout=COMMAND_SECONDS):
        """Value of a JavaScript expression (promises awaited); a thrown exception raises CdpError."""
        result = self.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                'awaitPromise': True}, timeout)
        if 'exceptionDetails' in result:
            details = result['exceptionDetails']
            text = details.get('exception', {}).get('description') or details.get('text')
            raise CdpError('script failed: %s' % text)
        return result['result'].get('value')

    def wait_for(self, expression, what, timeout=WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError('timed out waiting for ' + what)
            time.sleep(0.05)

    def click(self, selector, x_fraction=0.5):
        """A real mouse click at a point of the element (scrolled into view first). The pages
        change as their status polls answer: the element is measured until it stands still. When
        the page still moved before the click (a message leaving, a card filling), the click found
        another element under the pointer: it is kept from the page and made again."""
        for attempt in range(5):
            box, last = self.evaluate(AIM % json.dumps(selector)), None
            for _ in range(20):
                if box == last:
                    break
                time.sleep(0.05)
                box, last = self.evaluate(AIM % json.dumps(selector)), box
            if not box:
                raise AssertionError('no element ' + selector)
            x, y = box[0] + box[2] * x_fraction, box[1] + box[3] / 2
            for kind in ('mousePressed', 'mouseReleased'):
                self.call('Input.dispatchMouseEvent',
                          {'type': kind, 'x': x, 'y': y, 'button': 'left', 'clickCount': 1})
            try:
                missed = self.evaluate(AIM_MISSED)
            except CdpError:
                return  # the click led to another page
            if not missed:
                return
        raise AssertionError('clicks meant for %s kept finding another element under the pointer' % selector)

    def type_into(self, selector, text):
        self.evaluate('(() => { const e = document.querySelector(%s); e.focus(); e.select(); })()'
                      % json.dumps(selector))
        self.call('Input.insertText', {'text': text})

    def screenshot(self, path):
        self.evaluate('window.scrollTo(0, 0)')
        metrics = self.call('Page.getLayoutMetrics')['cssContentSize']
        shot = self.call('Page.captureScreenshot', {
            'format': 'png', 'captureBeyondViewport': True,
            'clip': {'x': 0, 'y': 0, 'width': metrics['width'], 'height': metrics['height'], 'scale': 1}})
        with open(path, 'wb') as out:
            out.write(base64.b64decode(shot['data']))
