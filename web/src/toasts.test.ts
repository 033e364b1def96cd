import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { creerFileToasts, type Toast } from './toasts';

let vus: readonly Toast[] = [];
const file = () => creerFileToasts((l) => (vus = l));
const textes = () => vus.map((t) => t.texte);
const action = { libelle: 'Annuler', faire: () => {} };

beforeEach(() => {
  vi.useFakeTimers();
  vus = [];
});
afterEach(() => {
  vi.useRealTimers();
});

describe('toasts', () => {
  it('numbers from 1 and keeps the last three', () => {
    const f = file();
    expect(['a', 'b', 'c', 'd'].map((t) => f.ajouter(t))).toEqual([1, 2, 3, 4]);
    expect(textes()).toEqual(['b', 'c', 'd']);
  });

  it('keeps one action toast at a time', () => {
    const f = file();
    f.ajouter('supprimée 1', false, { action });
    f.ajouter('info');
    f.ajouter('supprimée 2', false, { action });
    expect(textes()).toEqual(['info', 'supprimée 2']);
  });

  it('lasts 4 s, 8 s with an action, 7 s for an error even with an action, or the given time', () => {
    const f = file();
    f.ajouter('simple');
    f.ajouter('action', false, { action });
    f.ajouter('erreur', true, { action: { ...action } });
    vi.advanceTimersByTime(3999);
    expect(textes()).toEqual(['simple', 'erreur']);
    vi.advanceTimersByTime(1);
    expect(textes()).toEqual(['erreur']);
    vi.advanceTimersByTime(2999);
    expect(textes()).toEqual(['erreur']);
    vi.advanceTimersByTime(1);
    expect(textes()).toEqual([]);

    f.ajouter('long', true, { duree: 12000 });
    f.ajouter('avec action', false, { action });
    vi.advanceTimersByTime(7999);
    expect(textes()).toEqual(['long', 'avec action']);
    vi.advanceTimersByTime(1);
    expect(textes()).toEqual(['long']);
    vi.advanceTimersByTime(4000);
    expect(textes()).toEqual([]);
  });

  it('leaves a closed or pushed-out toast gone', () => {
    const f = file();
    const a = f.ajouter('a');
    f.fermer(a);
    f.ajouter('b');
    f.ajouter('c');
    f.ajouter('d');
    f.ajouter('e');
    expect(textes()).toEqual(['c', 'd', 'e']);
    f.fermer(a);
    vi.advanceTimersByTime(4000);
    expect(textes()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('waits under the pointer or the focus with the time it had left, unless its deadline is not its own', () => {
    const f = file();
    const a = f.ajouter('archivée', false, { action });
    vi.advanceTimersByTime(5000);
    f.suspendre(a, 'survol');
    f.suspendre(a, 'focus');
    expect(vus[0].pause).toBe(true);
    vi.advanceTimersByTime(60000);
    f.reprendre(a, 'survol');
    vi.advanceTimersByTime(60000);
    expect(textes()).toEqual(['archivée']);
    f.reprendre(a, 'focus');
    expect(vus[0].pause).toBe(false);
    vi.advanceTimersByTime(2999);
    expect(textes()).toEqual(['archivée']);
    vi.advanceTimersByTime(1);
    expect(textes()).toEqual([]);

    // Without an action nothing waits; a deletion's toast keeps the deletion's time.
    f.ajouter('simple');
    f.suspendre(vus[0].id, 'survol');
    f.ajouter('supprimée', false, { action, echeance: true });
    f.suspendre(vus[1].id, 'focus');
    expect(vus.map((t) => t.pause)).toEqual([false, false]);
    vi.advanceTimersByTime(8000);
    expect(textes()).toEqual([]);
  });

  it('undoes through the newest toast that offers an undo, once', () => {
    const f = file();
    const faire = vi.fn();
    expect(f.annulerDernier()).toBe(false);
    f.ajouter('archivée', false, { action: { libelle: 'Annuler', faire, annulation: true } });
    f.ajouter('info');
    expect(f.annulerDernier()).toBe(true);
    expect(faire).toHaveBeenCalledTimes(1);
    expect(textes()).toEqual(['info']);
    expect(f.annulerDernier()).toBe(false);
    f.ajouter('exportée', false, { action: { libelle: 'Afficher', faire } });
    expect(f.annulerDernier()).toBe(false);
    expect(faire).toHaveBeenCalledTimes(1);
  });
});
