// The script the window installs in the top frame before any of the page's own: the event hub window.__QEL_IPC__,
// the raw-bytes encoding of the channel, the secret token added to each message, and the window-drag areas.
// Embedded at build time; its fields between dollar signs are filled in at installation (coquille/pont.cpp).
(() => {
  if (Object.prototype.hasOwnProperty.call(window, '__QEL_IPC__')) return;
  // Only ever read below, inside functions whose text the page can print: never written into them.
  const jeton = $JETON$;
  // The channel's name and keys, as the window's side names them.
  const CANAL = $CANAL$;
  const CLE_OCTETS = $CLE_OCTETS$;
  const CLE_JETON = $CLE_JETON$;
  // The shell command that starts a window drag, as the command description names it.
  const DEPLACER_FENETRE = $DEPLACER_FENETRE$;
  const ecouteurs = new Map();
  let suivant = 1;
  let version = 0;
  const centre = Object.freeze({
    listen(nom, gestionnaire) {
      if (typeof gestionnaire !== 'function') throw new TypeError('__QEL_IPC__.listen : gestionnaire attendu');
      const id = suivant++;
      ecouteurs.set(id, { nom: String(nom), gestionnaire });
      version++;
      return id;
    },
    unlisten(id) {
      if (ecouteurs.delete(id)) version++;
    },
    emit(nom, charge) {
      distribuer(nom, [charge]);
    },
    // A delivery of the window: one JSON text [[name, [payload, …]], …], parsed once.
    recevoir(texte) {
      for (const [nom, charges] of JSON.parse(texte)) distribuer(nom, charges);
    },
  });
  // Each payload goes to the listeners of that moment: one added or removed by a handler counts from the next.
  // The list is made again only when it changed, not for each of a delivery's thousands of payloads.
  function distribuer(nom, charges) {
    let vue = -1;
    let miens = [];
    for (const charge of charges) {
      if (vue !== version) {
        vue = version;
        miens = Array.from(ecouteurs).filter(([, e]) => e.nom === nom);
      }
      for (const [id, e] of miens) {
        if (!ecouteurs.has(id)) continue;
        try {
          e.gestionnaire({ event: nom, id, payload: charge });
        } catch (erreur) {
          queueMicrotask(() => {
            throw erreur;
          });
        }
      }
    }
  }
  Object.defineProperty(window, '__QEL_IPC__', { value: centre, writable: false, configurable: false });

  // Messages cross to the native side as JSON-like values, where binary buffers would arrive empty: raw
  // bytes travel as base64 under the key CLE_OCTETS ("$octets"), both ways.
  // The handler's object is a wrapper the engine may collect and build anew, without our postMessage: the
  // hub's scope, reachable from window, holds it.
  const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[CANAL];
  if (canal) {
    const poster = canal.postMessage.bind(canal);
    const versBase64 = (octets) => {
      let binaire = '';
      for (let i = 0; i < octets.length; i += 0x8000)
        binaire += String.fromCharCode.apply(null, octets.subarray(i, i + 0x8000));
      return btoa(binaire);
    };
    const depuisBase64 = (texte) => {
      const binaire = atob(texte);
      const octets = new Uint8Array(binaire.length);
      for (let i = 0; i < binaire.length; i++) octets[i] = binaire.charCodeAt(i);
      return octets.buffer;
    };
    Object.defineProperty(canal, 'postMessage', {
      value: (message) => {
        let m = message;
        if (m && typeof m === 'object') {
          const a = m.args;
          if (a instanceof ArrayBuffer) m = { ...m, args: { [CLE_OCTETS]: versBase64(new Uint8Array(a)) } };
          else if (ArrayBuffer.isView(a))
            m = { ...m, args: { [CLE_OCTETS]: versBase64(new Uint8Array(a.buffer, a.byteOffset, a.byteLength)) } };
          m = { ...m, [CLE_JETON]: jeton };
        }
        return poster(m).then((texte) => {
          let r;
          try {
            r = JSON.parse(texte);
          } catch (e) {
            throw new Error('Réponse illisible.');
          }
          return r !== null && typeof r === 'object' && typeof r[CLE_OCTETS] === 'string' && Object.keys(r).length === 1
            ? depuisBase64(r[CLE_OCTETS])
            : r;
        });
      },
      writable: true,
      configurable: false,
    });
  }

  // A press on a window-drag area (outside its controls) moves the window.
  const controles =
    'a, button, input, textarea, select, label, summary, [contenteditable=""], [contenteditable="true"], [role="button"], [role="link"]';
  window.addEventListener(
    'mousedown',
    (e) => {
      if (e.button !== 0 || e.detail > 1 || !(e.target instanceof Element)) return;
      const zone = e.target.closest('[data-drag-region]');
      if (!zone) return;
      const controle = e.target.closest(controles);
      if (controle && zone.contains(controle)) return;
      e.preventDefault();
      if (canal) canal.postMessage({ cmd: DEPLACER_FENETRE, args: null }).catch(() => {});
    },
    true,
  );
})();
