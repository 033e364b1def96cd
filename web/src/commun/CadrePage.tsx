import type { ComponentChildren } from 'preact';
import { GLISSER } from '../glisser';

// The frame of a page of the main window: a header that drags the window, then a scrolling column.
export function CadrePage({ titre, children }: { titre: string; children?: ComponentChildren }) {
  return (
    <div class="colonne-page">
      <header class="entete" {...GLISSER}>
        <h1>{titre}</h1>
      </header>
      <div class="page defile">
        <div class="page-interieur">{children}</div>
      </div>
    </div>
  );
}
