  // ---------------------------------------------------------------------------------------------
  // Advanced page: editors that follow the effect's settings (the algorithm form and the EQ)

  // Two lists of items (see eqItems, algorithmItems) hold the same values, to within the effect's
  // storage: the service writes numbers to 6 significant digits.
  function sameValue(a, b) {
    if (typeof a !== 'number' || typeof b !== 'number') return a === b;
    return Math.abs(a - b) <= 1e-5 * Math.max(Math.abs(a), Math.abs(b)) + 1e-6;
  }

  function sameItem(a, b) { return a.values.every((value, k) => sameValue(value, b.values[k])); }

  // What differs from one list of items to the other, as "Band 3: Off at 1000 Hz -> Peaking at ...";
  // only the items that pick (an index) allows, when given. A long list names the first four.
  function changesText(from, to, pick) {
    const changes = [];
    from.forEach((item, k) => {
      if (sameItem(item, to[k]) || (pick && !pick(k))) return;
      const full = item.text === to[k].text && item.fullText;
      changes.push(item.label + ': ' + (full ? item.fullText : item.text) + ' \u2192 ' + (full ? to[k].fullText
        : to[k].text));
    });
    if (changes.length <= 4) return changes.join('; ');
    return changes.slice(0, 4).join('; ') + ', and ' + (changes.length - 4) + ' more';
  }

  // An editor of the effect's settings (the EQ, the algorithm settings) follows the effect while it
  // holds no unapplied edits. base is what it last took from the effect or sent to it, and shown what
  // the editor held then: with edits, a change of the effect's settings since base is said (what
  // changed) instead of shown, and Apply says which of those changes it replaced. That tells of
  // another client's change lost, so it stays until the user acts on the editor's card.
  class Follower {
    // items: settings -> items; content: the editor's settings now; take: shows settings in the
    // editor (throws when it cannot); say: (dirty, what changed meanwhile, what the last Apply
    // replaced) -> shows the editor's state; card: the card whose use takes the last one away.
    constructor(items, content, take, say, card) {
      Object.assign(this, { items, content, takeInto: take, say });
      this.base = null;
      this.shown = null;
      this.latest = null;
      this.settle = false;  // the next read shows what an Apply stored, rounded as the effect keeps it
      this.replaced = '';
      whenUsed(card, () => {
        if (!this.replaced) return;
        this.replaced = '';
        this.update();
      });
    }

    same(a, b) {
      const other = this.items(b);
      return this.items(a).every((item, k) => sameItem(item, other[k]));
    }

    dirty() { return this.shown !== null && !this.same(this.content(), this.shown); }

    take(effect) {
      this.takeInto(effect);
      this.base = effect;
      this.latest = effect;
      this.shown = this.content();
      this.settle = false;
      this.update();
    }

    // A read of the effect's settings, asked for after the last Apply was done.
    seen(effect) {
      this.latest = effect;
      if (this.settle) {
        this.base = effect;
        this.settle = false;
      }
      if (this.base === null || (!this.dirty() && !this.same(effect, this.base))) {
        try {
          this.take(effect);
        } catch (error) {
          // Settings the editor cannot show stay out of it; reading them on request says why.
        }
      }
      this.update();
    }

    changedMeanwhile() {
      return this.base === null || this.latest === null ? '' : changesText(this.items(this.base),
        this.items(this.latest));
    }

    update() { this.say(this.dirty(), this.changedMeanwhile(), this.replaced); }

    // Sent, the effect's settings read just before: says which changes made elsewhere since base the
    // sending replaced. Edits made while it was on its way are not in what was sent: they stay
    // unapplied.
    applied(sent, before) {
      const base = this.items(this.base || before);
      const now = this.items(before);
      this.replaced = changesText(now, this.items(sent), (k) => !sameItem(base[k], now[k]));
      this.base = sent;
      this.latest = sent;
      this.shown = sent;
      this.settle = true;
      this.update();
    }
  }

  // Calls then when the user works a control of the card: clicks it, types or chooses a value, turns
  // the wheel over the curve. Not a message's dismiss button, which may stand in the card.
  function whenUsed(card, then) {
    for (const type of ['click', 'input', 'change', 'wheel']) {
      card.addEventListener(type, (event) => {
        const target = event.target instanceof Element ? event.target : null;
        if (target && target.closest('button, input, select, canvas, label') && !target.closest('#messages')) then();
      }, true);
    }
  }
