  // ---------------------------------------------------------------------------------------------
  // EQ math: the engine's cookbook biquads, designed in double precision and stored as 32-bit
  // floats, exactly as the engine does it, so the curve shows what the engine plays.

  const EQ_SAMPLE_RATE = 44100; // the engine's EQ always runs at 44.1 kHz
  const EQ_BAND_COUNT = 15;
  const f32 = Math.fround;

  const BAND_TYPES = ['Off', 'Peaking', 'Low shelf', 'High shelf', 'Low-pass', 'High-pass',
    'Band-pass', 'Notch', 'All-pass'];
  const GAIN_TYPES = new Set([1, 2, 3]);

  function designBiquad(band, sampleRate) {
    const type = band.type >>> 0;
    const fs = f32(sampleRate);
    const f = f32(band.freq_hz);
    const q = f32(band.q);
    if (type === 0 || type > 8) return null;
    if (!(f > 0) || f >= fs / 2 || !(q > 0)) return null;
    const A = Math.pow(10, f32(band.gain_db) * 0.025);
    const w0 = 2 * Math.PI * f / fs;
    const cw = Math.cos(w0);
    const alpha = Math.sin(w0) / (2 * q);
    const sqA2a = 2 * Math.sqrt(A) * alpha;
    let b0, b1, b2, a0, a1, a2;
    switch (type) {
      case 1: // peaking
        b0 = 1 + alpha * A; b1 = -2 * cw; b2 = 1 - alpha * A;
        a0 = 1 + alpha / A; a1 = -2 * cw; a2 = 1 - alpha / A;
        break;
      case 2: // low shelf
        b0 = A * ((A + 1) - (A - 1) * cw + sqA2a);
        b1 = 2 * A * ((A - 1) - (A + 1) * cw);
        b2 = A * ((A + 1) - (A - 1) * cw - sqA2a);
        a0 = (A + 1) + (A - 1) * cw + sqA2a;
        a1 = -2 * ((A - 1) + (A + 1) * cw);
        a2 = (A + 1) + (A - 1) * cw - sqA2a;
        break;
      case 3: // high shelf
        b0 = A * ((A + 1) + (A - 1) * cw + sqA2a);
        b1 = -2 * A * ((A - 1) + (A + 1) * cw);
        b2 = A * ((A + 1) + (A - 1) * cw - sqA2a);
        a0 = (A + 1) - (A - 1) * cw + sqA2a;
        a1 = 2 * ((A - 1) - (A + 1) * cw);
        a2 = (A + 1) - (A - 1) * cw - sqA2a;
        break;
      case 4: // low-pass
        b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = (1 - cw) / 2;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
      case 5: // high-pass
        b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = (1 + cw) / 2;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
      case 6: // band-pass, 0 dB peak
        b0 = alpha; b1 = 0; b2 = -alpha;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
      case 7: // notch
        b0 = 1; b1 = -2 * cw; b2 = 1;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
      default: // all-pass
        b0 = 1 - alpha; b1 = -2 * cw; b2 = 1 + alpha;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
    }
    if (a0 === 0 || Number.isNaN(a0)) return null;
    return { b0: f32(b0 / a0), b1: f32(b1 / a0), b2: f32(b2 / a0), a1: f32(a1 / a0), a2: f32(a2 / a0) };
  }

  // |H(e^jw)| of one section in dB.
  function sectionGainDb(c, freq, sampleRate) {
    const w = 2 * Math.PI * freq / sampleRate;
    const c1 = Math.cos(w), s1 = Math.sin(w), c2 = Math.cos(2 * w), s2 = Math.sin(2 * w);
    const nr = c.b0 + c.b1 * c1 + c.b2 * c2, ni = -(c.b1 * s1 + c.b2 * s2);
    const dr = 1 + c.a1 * c1 + c.a2 * c2, di = -(c.a1 * s1 + c.a2 * s2);
    const power = (nr * nr + ni * ni) / (dr * dr + di * di);
    return 10 * Math.log10(Math.max(power, 1e-30));
  }

  // The active sections of a band list, in band order.
  function designCascade(bands, sampleRate) {
    return bands.map((band) => designBiquad(band, sampleRate)).filter((c) => c !== null);
  }

  function cascadeGainDb(sections, freq, sampleRate) {
    return sections.reduce((sum, c) => sum + sectionGainDb(c, freq, sampleRate), 0);
  }

  // Response of the whole cascade in dB (the EQ's own bypass is not applied here).
  function responseDb(bands, freq, sampleRate) {
    const fs = sampleRate || EQ_SAMPLE_RATE;
    return cascadeGainDb(designCascade(bands, fs), freq, fs);
  }

  window.PelwarkEq = Object.freeze({ designBiquad, responseDb, sampleRate: EQ_SAMPLE_RATE });

