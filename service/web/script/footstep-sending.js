  // The service replaces all three footstep values at once, so a change sends the one the user
  // touched with the other two as the status gives them just now: the page's last status may be
  // two seconds old, and another page or program may have changed them since. Nothing is sent when
  // they cannot be read. Changes go out one after another, so each reads what the one before sent.
  let footstepQueue = Promise.resolve();

  async function footstepNow() {
    const fs = (await statusBeforeSending('footstep settings')).footstep || {};
    const strength = Number(fs.enhance_strength);
    if (typeof fs.bypass !== 'boolean' || !(strength >= 0 && strength <= 1)) {
      throw new Error('nothing was sent, as the status holds no valid footstep settings');
    }
    return { bypass: fs.bypass, enhance_strength: strength, bypass_all: fs.bypass_all === true };
  }

  function changeFootstep(change) {
    const send = async () => {
      await api('PUT', '/api/v1/render/effects/footstep', Object.assign(await footstepNow(), change));
      return true;
    };
    const sent = footstepQueue.then(send, send);
    footstepQueue = sent.catch(() => {});
    return sent;
  }

