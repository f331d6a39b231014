  // ---------------------------------------------------------------------------------------------
  // EQ editor: band table plus the curve; bands can be dragged on the curve

  const CURVE_COLOUR = '#4cc9f0';
  const HANDLE_COLOUR = '#e6edf3';
  const SELECTED_COLOUR = '#f5b942';
  const OFF_SCALE_COLOUR = '#ff6b6b';
  const GRID_FREQS = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
  const DB_RANGES = [12, 18, 24, 36];
  const MIN_FREQ = 20, MAX_FREQ = 20000;

  function roundFrequency(f) {
    if (f >= 1000) return Math.round(f / 10) * 10;
    if (f >= 100) return Math.round(f);
    return Math.round(f * 10) / 10;
  }

  function clamp(value, limits) { return Math.min(limits[1], Math.max(limits[0], value)); }

  // A band value as the table shows it: frequencies to a tenth below 100 Hz and to the hertz above,
  // gains to a hundredth of a dB, Q to three decimals. The document keeps the exact value.
  function bandValueText(key, value) {
    const digits = key === 'freq_hz' ? (value < 100 ? 1 : 0) : key === 'gain_db' ? 2 : 3;
    return String(Number(fixed(value, digits)));
  }

  // What the editor kept of a typed value, in words: nothing to say when it kept the value itself.
  function keptValueNote(what, key, typed, kept) {
    const [word, unit] = FIELD_WORDS[key];
    const limits = LIMITS[key];
    if (!Number.isFinite(typed)) return what + word + ': not a number; it stays ' + kept + unit + '.';
    if (typed === kept) return '';
    return what + word + ': ' + typed + unit + ' is outside ' + limits[0] + ' to ' + limits[1] + unit +
      ', so ' + kept + unit + ' was set instead.';
  }

  function frequencyLabel(f) { return f >= 1000 ? (f / 1000) + 'k' : String(f); }

  function signedDb(db) { return (db > 0 ? '+' : '') + fixed(db, 1) + ' dB'; }

  function hertzText(f) { return f >= 1000 ? fixed(f / 1000, 1) + ' kHz' : fixed(f, 0) + ' Hz'; }

  // An EQ document as the items a person compares (see Follower): the bypass, the crossfade, each
  // band. A band's text leaves out what its type does not use, unless only that differs.
  function eqItems(doc) {
    const band = (b, full) => {
      const type = Math.trunc(b.type);
      const at = (BAND_TYPES[type] || 'type ' + type) + ' at ' + bandValueText('freq_hz', b.freq_hz) + ' Hz';
      if (type === 0 && !full) return at;
      return at + (GAIN_TYPES.has(type) || full ? ', ' + signedDb(b.gain_db) : '') + ', Q ' + bandValueText('q', b.q);
    };
    return [
      { label: 'EQ bypassed', text: yesNo(doc.bypass), values: [doc.bypass === true] },
      // The effect keeps the crossfade in tenths of a millisecond.
      { label: 'Crossfade', text: fixed(doc.fade_ms, 1) + ' ms', values: [Math.round(doc.fade_ms * 10)] },
      ...doc.bands.map((b, i) => ({ label: 'Band ' + (i + 1), text: band(b), fullText: band(b, true),
        values: [Math.trunc(b.type), b.freq_hz, b.gain_db, b.q] })),
    ];
  }

  class EqEditor {
    constructor(onChange) {
      this.canvas = $('eq-canvas');
      this.tableBody = $('eq-bands');
      this.bypassInput = $('eq-bypass');
      this.fadeInput = $('eq-fade');
      this.onChange = onChange;
      this.doc = flatEqDocument();
      this.selected = -1;
      this.drag = null;
      this.rows = [];
      this.buildRows();
      this.bindCanvas();
      this.bypassInput.addEventListener('change', () => {
        this.doc.bypass = this.bypassInput.checked;
        this.changed();
      });
      this.fadeInput.addEventListener('change', () => {
        const v = this.fadeInput.value === '' ? NaN : Number(this.fadeInput.value);
        if (Number.isFinite(v)) this.doc.fade_ms = clamp(v, LIMITS.fade_ms);
        this.fadeInput.value = this.doc.fade_ms;
        this.note(keptValueNote('EQ ', 'fade_ms', v, this.doc.fade_ms));
        this.changed();
      });
      new ResizeObserver(() => this.draw()).observe(this.canvas);
      this.showDocument();
    }

    buildRows() {
      for (let i = 0; i < EQ_BAND_COUNT; i++) {
        const tr = el('tr');
        const index = el('td', 'index', i + 1);
        index.title = 'Select this band on the curve';
        index.addEventListener('click', () => this.select(i));
        const type = el('select');
        type.setAttribute('aria-label', 'Band ' + (i + 1) + ' type');
        BAND_TYPES.forEach((name, value) => {
          const option = el('option', '', name);
          option.value = String(value);
          type.append(option);
        });
        type.addEventListener('change', () => {
          this.doc.bands[i].type = Number(type.value);
          this.select(i);
          this.changed();
        });
        const cells = [index, this.wrap(type)];
        const inputs = {};
        for (const [key, label] of [['freq_hz', 'frequency'], ['gain_db', 'gain'], ['q', 'Q']]) {
          const input = el('input');
          input.type = 'number';
          input.min = String(LIMITS[key][0]);
          input.max = String(LIMITS[key][1]);
          input.step = 'any';
          input.setAttribute('aria-label', 'Band ' + (i + 1) + ' ' + label);
          input.addEventListener('focus', () => this.select(i));
          input.addEventListener('change', () => {
            const v = input.value === '' ? NaN : Number(input.value);
            if (Number.isFinite(v)) this.doc.bands[i][key] = clamp(v, LIMITS[key]);
            input.value = bandValueText(key, this.doc.bands[i][key]);
            this.note(keptValueNote('Band ' + (i + 1) + ' ', key, v, this.doc.bands[i][key]));
            this.changed();
          });
          inputs[key] = input;
          cells.push(this.wrap(input));
        }
        tr.append(...cells);
        this.tableBody.append(tr);
        this.rows.push({ tr, type, inputs });
      }
    }

    wrap(node) {
      const td = el('td');
      td.append(node);
      return td;
    }

    // Takes a document from outside (the effect, a preset file); throws, saying why, when the effect
    // could not take it, and notes what was set in place of a value out of range.
    setDocument(doc) {
      const checked = checkEqDocument(doc);
      this.doc = checked.doc;
      this.note(checked.note);
      this.showDocument();
    }

    // Flat: every band off at the effect's own starting frequency; the EQ bypass and the crossfade
    // stay as the user set them.
    flatten() {
      this.doc.bands = flatEqDocument().bands;
      this.note('');
      this.showDocument();
    }

    // Says beside the table what the last edit stored when it was not what was typed.
    note(text) { setText('eq-note', text); }

    document() {
      return {
        bypass: this.doc.bypass,
        fade_ms: this.doc.fade_ms,
        bands: this.doc.bands.map((b) => ({ type: b.type, freq_hz: b.freq_hz, gain_db: b.gain_db, q: b.q })),
      };
    }

    showDocument() {
      this.bypassInput.checked = this.doc.bypass;
      this.fadeInput.value = String(this.doc.fade_ms);
      this.doc.bands.forEach((band, i) => this.showBand(i));
      this.draw();
    }

    showBand(i) {
      const band = this.doc.bands[i];
      const row = this.rows[i];
      row.type.value = String(band.type);
      for (const key of ['freq_hz', 'gain_db', 'q']) {
        if (document.activeElement !== row.inputs[key]) row.inputs[key].value = bandValueText(key, band[key]);
      }
      row.inputs.gain_db.disabled = !GAIN_TYPES.has(band.type);
      row.tr.classList.toggle('off', band.type === 0);
      row.tr.classList.toggle('selected', i === this.selected);
    }

    select(i) {
      this.selected = i;
      this.rows.forEach((row, k) => row.tr.classList.toggle('selected', k === i));
      this.draw();
    }

    changed() {
      this.doc.bands.forEach((band, i) => this.showBand(i));
      this.draw();
      if (this.onChange) this.onChange();
    }

    // Plot geometry in CSS pixels.
    layout() {
      const width = this.canvas.clientWidth, height = this.canvas.clientHeight;
      const plot = { left: 46, top: 12, right: width - 12, bottom: height - 26 };
      const sections = designCascade(this.doc.bands, EQ_SAMPLE_RATE);
      let peak = 0;
      for (const band of this.doc.bands) {
        if (GAIN_TYPES.has(band.type)) peak = Math.max(peak, Math.abs(band.gain_db));
      }
      for (let k = 0; k <= 64; k++) {
        peak = Math.max(peak, cascadeGainDb(sections, MIN_FREQ * Math.pow(1000, k / 64), EQ_SAMPLE_RATE));
      }
      // Headroom above the highest point keeps its handle inside the plot.
      const range = DB_RANGES.find((r) => r >= peak + 2) || DB_RANGES[DB_RANGES.length - 1];
      const span = Math.log(MAX_FREQ / MIN_FREQ);
      return {
        width, height, plot, range, sections,
        x: (f) => plot.left + (plot.right - plot.left) * Math.log(f / MIN_FREQ) / span,
        freqAt: (x) => MIN_FREQ * Math.exp(span * (x - plot.left) / (plot.right - plot.left)),
        y: (db) => plot.top + (plot.bottom - plot.top) * (range - db) / (2 * range),
        dbAt: (y) => range - 2 * range * (y - plot.top) / (plot.bottom - plot.top),
      };
    }

    handleDb(band) { return GAIN_TYPES.has(band.type) ? band.gain_db : 0; }

    draw() {
      const canvas = this.canvas;
      const ratio = window.devicePixelRatio || 1;
      const g = this.layout();
      if (g.width <= 0 || g.height <= 0) return;
      canvas.width = Math.round(g.width * ratio);
      canvas.height = Math.round(g.height * ratio);
      const ctx = canvas.getContext('2d');
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, g.width, g.height);
      this.drawGrid(ctx, g);

      ctx.save();
      ctx.beginPath();
      ctx.rect(g.plot.left, g.plot.top, g.plot.right - g.plot.left, g.plot.bottom - g.plot.top);
      ctx.clip();
      const columns = Math.max(2, Math.round(g.plot.right - g.plot.left));
      const freqs = [];
      for (let k = 0; k <= columns; k++) freqs.push(g.freqAt(g.plot.left + k));
      // Each band alone, faint; the selected one brighter.
      this.doc.bands.forEach((band, i) => {
        const c = designBiquad(band, EQ_SAMPLE_RATE);
        if (!c) return;
        ctx.strokeStyle = i === this.selected ? 'rgba(245,185,66,0.7)' : 'rgba(230,237,243,0.16)';
        ctx.lineWidth = 1;
        this.tracePath(ctx, g, freqs, (f) => sectionGainDb(c, f, EQ_SAMPLE_RATE));
        ctx.stroke();
      });
      // The whole cascade.
      const total = freqs.map((f) => cascadeGainDb(g.sections, f, EQ_SAMPLE_RATE));
      ctx.globalAlpha = this.doc.bypass ? 0.45 : 1;
      ctx.fillStyle = 'rgba(76,201,240,0.10)';
      this.tracePath(ctx, g, freqs, (f, k) => total[k]);
      ctx.lineTo(g.plot.right, g.y(0));
      ctx.lineTo(g.plot.left, g.y(0));
      ctx.closePath();
      ctx.fill();
      ctx.strokeStyle = CURVE_COLOUR;
      ctx.lineWidth = 2.5;
      if (this.doc.bypass) ctx.setLineDash([6, 5]);
      this.tracePath(ctx, g, freqs, (f, k) => total[k]);
      ctx.stroke();
      ctx.restore();
      this.markOffScale(ctx, g, freqs, total);

      this.drawHandles(ctx, g);
      if (this.doc.bypass) {
        ctx.fillStyle = SELECTED_COLOUR;
        ctx.font = '13px system-ui, sans-serif';
        ctx.textAlign = 'right';
        ctx.fillText('EQ bypassed: the effect plays it flat', g.plot.right - 6, g.plot.top + 16);
      }
    }

    // The plot shows at most +-36 dB: where the response goes beyond, its edge is marked red and the
    // note under the curve gives the extreme, so a cut-off peak is not taken for a flat top.
    markOffScale(ctx, g, freqs, total) {
      let high = 0, low = 0;
      ctx.strokeStyle = OFF_SCALE_COLOUR;
      ctx.lineWidth = 4;
      ctx.setLineDash([]);
      ctx.beginPath();
      total.forEach((db, k) => {
        if (db > g.range || db < -g.range) {
          const y = db > 0 ? g.plot.top + 2 : g.plot.bottom - 2;
          ctx.moveTo(g.x(freqs[k]) - 0.5, y);
          ctx.lineTo(g.x(freqs[k]) + 0.5, y);
        }
        if (db > total[high]) high = k;
        if (db < total[low]) low = k;
      });
      ctx.stroke();
      const beyond = [];
      if (total[high] > g.range) beyond.push(signedDb(total[high]) + ' near ' + hertzText(freqs[high]));
      if (total[low] < -g.range) {
        beyond.push((total[low] < -99.5 ? 'below -100 dB' : signedDb(total[low])) + ' near ' + hertzText(freqs[low]));
      }
      setText('eq-scale-note', beyond.length ? 'The response goes beyond the plot\'s \u00b1' + g.range + ' dB: it ' +
        'reaches ' + beyond.join(' and ') + '. The cut-off parts are marked red at the edge.' : '');
    }

    tracePath(ctx, g, freqs, dbOf) {
      ctx.beginPath();
      freqs.forEach((f, k) => {
        const y = g.y(Math.max(-4 * g.range, Math.min(4 * g.range, dbOf(f, k))));
        if (k === 0) ctx.moveTo(g.x(f), y); else ctx.lineTo(g.x(f), y);
      });
    }

    drawGrid(ctx, g) {
      ctx.font = '11px system-ui, sans-serif';
      ctx.fillStyle = '#8b98a5';
      ctx.lineWidth = 1;
      ctx.textAlign = 'center';
      for (const f of GRID_FREQS) {
        const x = Math.round(g.x(f)) + 0.5;
        ctx.strokeStyle = '#1f2731';
        ctx.beginPath(); ctx.moveTo(x, g.plot.top); ctx.lineTo(x, g.plot.bottom); ctx.stroke();
        ctx.fillText(frequencyLabel(f), x, g.plot.bottom + 16);
      }
      const step = g.range >= 24 ? 12 : 6;
      ctx.textAlign = 'right';
      for (let db = -g.range; db <= g.range; db += step) {
        const y = Math.round(g.y(db)) + 0.5;
        ctx.strokeStyle = db === 0 ? '#3a4656' : '#1f2731';
        ctx.beginPath(); ctx.moveTo(g.plot.left, y); ctx.lineTo(g.plot.right, y); ctx.stroke();
        ctx.fillText((db > 0 ? '+' : '') + db + ' dB', g.plot.left - 6, y + 4);
      }
    }

    drawHandles(ctx, g) {
      ctx.font = 'bold 10px system-ui, sans-serif';
      ctx.textAlign = 'center';
      this.doc.bands.forEach((band, i) => {
        if (band.type === 0) return;
        const x = g.x(band.freq_hz), y = g.y(this.handleDb(band));
        ctx.beginPath();
        ctx.arc(x, y, 8, 0, 2 * Math.PI);
        ctx.fillStyle = i === this.selected ? SELECTED_COLOUR : HANDLE_COLOUR;
        ctx.fill();
        ctx.fillStyle = '#0b0f14';
        ctx.fillText(String(i + 1), x, y + 3.5);
      });
    }

    handleAt(g, x, y) {
      let best = -1, bestDistance = 12;
      this.doc.bands.forEach((band, i) => {
        if (band.type === 0) return;
        const d = Math.hypot(g.x(band.freq_hz) - x, g.y(this.handleDb(band)) - y);
        if (d <= bestDistance) { best = i; bestDistance = d; }
      });
      return best;
    }

    bindCanvas() {
      const c = this.canvas;
      const point = (event) => {
        const r = c.getBoundingClientRect();
        return [event.clientX - r.left, event.clientY - r.top];
      };
      c.addEventListener('pointerdown', (event) => {
        const [x, y] = point(event);
        const i = this.handleAt(this.layout(), x, y);
        this.select(i);
        if (i >= 0) {
          this.drag = { band: i };
          c.setPointerCapture(event.pointerId);
        }
      });
      c.addEventListener('pointermove', (event) => {
        if (!this.drag) return;
        const g = this.layout();
        const [x, y] = point(event);
        const band = this.doc.bands[this.drag.band];
        band.freq_hz = roundFrequency(clamp(g.freqAt(x), LIMITS.freq_hz));
        if (GAIN_TYPES.has(band.type)) band.gain_db = Math.round(clamp(g.dbAt(y), LIMITS.gain_db) * 10) / 10;
        this.changed();
      });
      const stop = () => { this.drag = null; };
      c.addEventListener('pointerup', stop);
      c.addEventListener('pointercancel', stop);
      c.addEventListener('wheel', (event) => {
        if (this.selected < 0 || this.doc.bands[this.selected].type === 0) return;
        event.preventDefault();
        const band = this.doc.bands[this.selected];
        const factor = event.deltaY < 0 ? 1.1 : 1 / 1.1;
        band.q = Math.round(clamp(band.q * factor, LIMITS.q) * 100) / 100;
        this.changed();
      }, { passive: false });
      c.addEventListener('dblclick', (event) => {
        const g = this.layout();
        const [x, y] = point(event);
        if (this.handleAt(g, x, y) >= 0) return;
        const free = this.doc.bands.findIndex((band) => band.type === 0);
        if (free < 0) {
          showMessage('error', 'All 15 bands are in use: set one to Off first.');
          return;
        }
        const band = this.doc.bands[free];
        band.type = 1;
        band.freq_hz = roundFrequency(clamp(g.freqAt(x), LIMITS.freq_hz));
        band.gain_db = Math.round(clamp(g.dbAt(y), LIMITS.gain_db) * 10) / 10;
        band.q = 1;
        this.selected = free;
        this.changed();
      });
    }
  }

