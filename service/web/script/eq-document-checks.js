  // ---------------------------------------------------------------------------------------------
  // EQ document checks (what the service accepts)

  const LIMITS = {
    type: [0, 8], freq_hz: [20, 20000], gain_db: [-30, 30], q: [0.1, 18], fade_ms: [1, 200],
  };

  // Each value's word and unit in messages.
  const FIELD_WORDS = {
    type: ['type', ''], freq_hz: ['frequency', ' Hz'], gain_db: ['gain', ' dB'], q: ['Q', ''],
    fade_ms: ['crossfade', ' ms'],
  };

  function inRange(value, limits) { return value >= limits[0] && value <= limits[1]; }

  // The effect's own starting frequencies, 20 x 1000^(i/14) Hz computed in single precision as the
  // control block's creator does, so that Flat stores exactly what a fresh effect holds.
  function defaultBandFrequency(index) {
    return f32(f32(Math.pow(1000, f32(index / (EQ_BAND_COUNT - 1)))) * 20);
  }

  function flatEqDocument() {
    const bands = [];
    for (let i = 0; i < EQ_BAND_COUNT; i++) {
      bands.push({ type: 0, freq_hz: defaultBandFrequency(i), gain_db: 0, q: 0.707 });
    }
    return { bypass: false, fade_ms: 20, bands };
  }

  // A band's members, in the order the service checks them.
  const BAND_MEMBERS = ['type', 'freq_hz', 'gain_db', 'q'];

  // What in an EQ document the effect cannot take, as the end of a sentence; '' when it takes it.
  function eqDocumentProblem(doc) {
    if (!doc || typeof doc !== 'object' || !Array.isArray(doc.bands)) return 'it holds no list of bands';
    if (doc.bands.length !== EQ_BAND_COUNT) {
      return 'it holds ' + doc.bands.length + ' bands instead of ' + EQ_BAND_COUNT;
    }
    for (let i = 0; i < EQ_BAND_COUNT; i++) {
      const band = doc.bands[i];
      const which = 'band ' + (i + 1);
      if (!band || typeof band !== 'object') return which + ' is not a band';
      for (const key of BAND_MEMBERS) {
        const [word, unit] = FIELD_WORDS[key];
        const limits = LIMITS[key];
        const value = band[key];
        if (typeof value !== 'number') return which + ' has no ' + word + ' (' + key + ') as a number';
        if (!inRange(value, limits)) {
          return which + '\'s ' + word + ', ' + value + unit + ', is outside ' + limits[0] + ' to ' + limits[1] + unit;
        }
      }
    }
    return '';
  }

  // A document from a preset file, which may have been written by hand, or from the effect: checked
  // before it reaches the editor. Returns the editor's document and what was set in place of a
  // value the effect would not take.
  function checkEqDocument(doc) {
    const problem = eqDocumentProblem(doc);
    if (problem) throw new Error(problem);
    const bands = doc.bands.map((b) => ({ type: Math.trunc(b.type), freq_hz: b.freq_hz, gain_db: b.gain_db, q: b.q }));
    let fade = 20;
    let note = '';
    if (typeof doc.fade_ms === 'number') {
      fade = inRange(doc.fade_ms, LIMITS.fade_ms) ? doc.fade_ms : 20;
      note = keptValueNote('The document\'s ', 'fade_ms', doc.fade_ms, fade);
    }
    return { doc: { bypass: doc.bypass === true, fade_ms: fade, bands }, note };
  }

