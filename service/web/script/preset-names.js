  // The service's rule for preset names, checked here to say what is wrong before sending. The
  // service counts the name's bytes in UTF-8: a plain letter takes one, an accented one two, most
  // other scripts three, emoji four. It checks only the plain (ASCII) characters one by one: every
  // other character passes, symbols and characters that show as nothing among them.
  const PRESET_NAME_BYTES = 64;
  const PRESET_NAME_RULE = 'Up to ' + PRESET_NAME_BYTES + ' bytes: ' + PRESET_NAME_BYTES + ' plain letters, fewer ' +
    'accented ones (2 bytes each) or letters of other scripts (3 each). Of the plain (ASCII) characters only ' +
    'letters, digits, spaces, - and _; any other character passes (other letters, symbols, emoji, even ' +
    'characters that show as nothing). No space at either end; not a name Windows keeps for a device (CON, PRN, ' +
    'AUX, NUL, COM1-9, LPT1-9).';
  const BYTE_WEIGHTS = 'accented letters take 2 bytes, most other scripts 3, emoji 4';

  function utf8Length(name) { return new TextEncoder().encode(name).length; }

  // Characters that show as nothing, or as a plain space: a name made of them would be a blank row,
  // and two names differing only by them would look the same, so they are shown by their code. A
  // joiner inside an emoji sequence and an emoji's variation selector stay, as they draw the emoji.
  const UNSEEN = new RegExp('[\\p{Cc}\\p{Cf}\\p{Cs}\\p{Zl}\\p{Zp}\\p{Default_Ignorable_Code_Point}' +
    '\\u00a0\\u1680\\u2000-\\u200a\\u202f\\u205f\\u3000\\u2800]', 'u');

  function visibleName(name) {
    const chars = [...String(name)];
    const seen = (c) => c !== undefined && !UNSEEN.test(c);
    return chars.map((c, i) => {
      if (!UNSEEN.test(c)) return c;
      if (c === '\u200d' && seen(chars[i - 1]) && seen(chars[i + 1])) return c;
      if ((c === '\ufe0e' || c === '\ufe0f') && seen(chars[i - 1])) return c;
      return '\u27e8U+' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0') + '\u27e9';
    }).join('');
  }

  // The characters of a name that take more than one byte, the first of each width: "é takes 2
  // bytes, 夜 3"; '' for a name of plain letters. An accent mark of its own stands on a dotted circle.
  function multiByteText(name) {
    const examples = new Map();
    for (const c of name) {
      const bytes = utf8Length(c);
      if (bytes > 1 && !examples.has(bytes)) examples.set(bytes, /\p{M}/u.test(c) ? '\u25cc' + c : visibleName(c));
    }
    return [...examples.entries()].sort((a, b) => a[0] - b[0])
      .map(([bytes, c], i) => c + (i === 0 ? ' takes ' + bytes + ' bytes' : ' ' + bytes)).join(', ');
  }

  // Names Windows keeps for devices: a file of such a name opens the device. The service refuses
  // them in any ASCII letter case; COM and LPT take a digit 1-9 or a superscript 1, 2 or 3.
  function isDeviceName(name) {
    const lower = name.replace(/[A-Z]/g, (c) => c.toLowerCase());
    return ['con', 'prn', 'aux', 'nul'].includes(lower) || /^(com|lpt)[1-9\u00b9\u00b2\u00b3]$/.test(lower);
  }

  function presetNameProblem(name) {
    const bytes = utf8Length(name);
    if (bytes < 1) return 'a preset needs a name';
    if (bytes > PRESET_NAME_BYTES) {
      const wide = multiByteText(name);
      return 'the name takes ' + bytes + ' bytes, more than the ' + PRESET_NAME_BYTES + ' a preset name may take (' +
        (wide ? wide + '; ' : '') + BYTE_WEIGHTS + ')';
    }
    const refused = [...name].find((c) => !/[A-Za-z0-9 _-]/.test(c) && c.codePointAt(0) < 0x80);
    if (refused !== undefined) {
      return 'of the plain (ASCII) characters a preset name may contain letters, digits, spaces, - and _ only, not ' +
        (/[\x21-\x7e]/.test(refused) ? '"' + refused + '"' : visibleName(refused));
    }
    if (name.startsWith(' ') || name.endsWith(' ')) return 'a preset name may not begin or end with a space';
    if (/\p{Cs}/u.test(name)) return 'the name holds half of a character (a lone UTF-16 surrogate), which is not text';
    if (isDeviceName(name)) {
      return name + ' is a name Windows keeps for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in ' +
        'any letter case): a preset file of that name would open the device, so the service refuses it';
    }
    return '';
  }

  // Windows finds a file by its name without letter case (each letter by its simple upper case),
  // and the same letters can be written in two Unicode forms (é as one character, or as e and an
  // accent mark): names equal in either sense are one preset to the user.
  function presetKey(name) {
    return [...name.normalize('NFC')].map((c) => {
      const upper = c.toUpperCase();
      return [...upper].length === 1 ? upper : c;
    }).join('');
  }

